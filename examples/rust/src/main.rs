//! A small krasio host in Rust: lists the ASIO devices, probes one, records
//! one second of stereo from its first two inputs and prints the frequency
//! of each channel's tone.
//!
//!     demo.exe [DEVICE NAME]     (default "KrAsio Simulator", the demo driver)
mod krasio;

use std::sync::{Arc, Mutex};
use std::time::Duration;

fn tone_hz(interleaved: &[i16], channel: usize, rate: u32) -> f64 {
    let frames = interleaved.len() / 2;
    let crossings = (1..frames).filter(|&i| interleaved[2 * (i - 1) + channel] < 0 && interleaved[2 * i + channel] >= 0).count();
    if frames == 0 { 0.0 } else { crossings as f64 * rate as f64 / frames as f64 }
}

fn run(name: &str) -> Result<(), String> {
    println!("krasio {}", krasio::version());
    let mut asio = krasio::Asio::new(|line, level| {
        if level == krasio::LOG_ERROR {
            eprintln!("{line}");
        }
    })?;
    for (index, device) in asio.devices().iter().enumerate() {
        println!("device {index}: {device}");
    }
    let data = asio.probe(name, 5000)?;
    println!("rates: {:?}", data.rates);
    let inputs: Vec<String> = data.channels.iter().map(|c| format!(" {} '{}'", c.index, c.name)).collect();
    println!("inputs:{}", inputs.concat());
    if data.channels.len() < 2 {
        return Err(format!("{name} has fewer than two inputs"));
    }

    asio.load(name)?;
    let format = asio.init(data.channels[0].index, Some(data.channels[1].index), 48000)?;
    let take = Arc::new(Mutex::new(Vec::<i16>::new()));
    let sink = Arc::clone(&take);
    // The block is valid only during the call: copy it.
    asio.set_callback(move |samples| sink.lock().unwrap().extend_from_slice(samples));
    asio.start()?;
    std::thread::sleep(Duration::from_secs(1));
    asio.stop();
    asio.release();

    let take = take.lock().unwrap();
    let frames = take.len() / 2;
    println!(
        "captured {frames} frames at {} Hz: left {:.0} Hz, right {:.0} Hz",
        format.rate,
        tone_hz(&take, 0, format.rate),
        tone_hz(&take, 1, format.rate)
    );
    if frames == 0 {
        return Err(format!("{name} delivered no audio"));
    }
    Ok(())
}

fn main() {
    let name = std::env::args().nth(1).unwrap_or_else(|| "KrAsio Simulator".to_string());
    if let Err(error) = run(&name) {
        eprintln!("{error}");
        std::process::exit(1);
    }
}
