// Where cargo finds krasio's import library: KRASIO_PREFIX names the folder
// krasio was installed into (its lib/ holds krasio.lib and libkrasio.dll.a).
fn main() {
    println!("cargo:rerun-if-env-changed=KRASIO_PREFIX");
    match std::env::var("KRASIO_PREFIX") {
        Ok(prefix) => println!("cargo:rustc-link-search=native={prefix}/lib"),
        Err(_) => println!("cargo:warning=set KRASIO_PREFIX to the folder krasio was installed into"),
    }
}
