//! Bindings of krasio.dll's C interface (krasio_c.h): an owned instance,
//! devices and probe results as Rust values, closures as callbacks.
//!
//! An `Asio` belongs to the thread that created it (its COM apartment is
//! there): it is neither `Send` nor `Sync`, so the compiler keeps it there.

#![allow(dead_code)] // the whole interface, whatever a host uses of it

use std::ffi::CStr;
use std::os::raw::{c_char, c_int, c_uint, c_void};
use std::marker::PhantomData;

const NAME_CHARS: usize = 512;
const MAX_FREQUENCIES: usize = 16;
const MAX_CHANNELS: usize = 128;

pub const LOG_INFO: i32 = 0;
pub const LOG_WARNING: i32 = 1;
pub const LOG_ERROR: i32 = 2;

#[repr(C, packed)]
#[derive(Clone, Copy)]
struct DeviceInfo {
    id: [u8; 16],
    name: [u16; NAME_CHARS],
}

#[repr(C, packed)]
#[derive(Clone, Copy)]
struct ChannelInfo {
    name: [u16; NAME_CHARS],
    index: c_int,
}

#[repr(C, packed)]
struct DeviceInfoEx {
    device: DeviceInfo,
    frequency_count: c_uint,
    frequencies: [c_uint; MAX_FREQUENCIES],
    channel_count: c_uint,
    channels: [ChannelInfo; MAX_CHANNELS],
}

#[repr(C)]
struct Instance {
    _private: [u8; 0],
}

type LogCallback = extern "C" fn(*const u16, c_int, *mut c_void);
type DataCallback = extern "C" fn(*const u8, c_int, *mut c_void);

#[link(name = "krasio")]
extern "C" {
    fn krasio_version() -> *const c_char;
    fn krasio_create_with_log(log: Option<LogCallback>, user: *mut c_void) -> *mut Instance;
    fn krasio_destroy(handle: *mut Instance);
    fn krasio_enumerate_devices(handle: *mut Instance, devices: *mut DeviceInfo, max: c_int, all: c_int) -> c_int;
    fn krasio_get_device_data(handle: *mut Instance, info: *mut DeviceInfoEx, timeout_ms: c_uint) -> c_int;
    fn krasio_load_device_by_name(handle: *mut Instance, name: *const u16) -> c_int;
    fn krasio_release_device(handle: *mut Instance) -> c_int;
    fn krasio_init(handle: *mut Instance, left: c_int, right: c_int, rate: *mut c_uint, bytes: *mut c_int) -> c_int;
    fn krasio_set_callback(handle: *mut Instance, callback: Option<DataCallback>, user: *mut c_void) -> c_int;
    fn krasio_start_capture(handle: *mut Instance) -> c_int;
    fn krasio_stop_capture(handle: *mut Instance) -> c_int;
}

/// The library's version, "MAJOR.MINOR.PATCH".
pub fn version() -> String {
    unsafe { CStr::from_ptr(krasio_version()) }.to_string_lossy().into_owned()
}

fn wide(text: &str) -> Vec<u16> {
    text.encode_utf16().chain(std::iter::once(0)).collect()
}

fn from_wide(field: &[u16]) -> String {
    let end = field.iter().position(|&c| c == 0).unwrap_or(field.len());
    String::from_utf16_lossy(&field[..end])
}

/// One usable input channel of a probed device.
pub struct Channel {
    pub index: i32,
    pub name: String,
}

/// What `probe` found out about a device.
pub struct DeviceData {
    pub rates: Vec<u32>,
    pub channels: Vec<Channel>,
}

/// The stream `init` set up.
#[derive(Clone, Copy)]
pub struct Format {
    pub rate: u32,
    pub channels: usize,
    pub bytes_per_block: usize,
}

type LogFn = Box<dyn Fn(&str, i32) + Send + Sync>;
type BlockFn = Box<dyn FnMut(&[i16]) + Send>;

struct BlockReceiver {
    channels: usize,
    function: BlockFn,
}

extern "C" fn deliver_log(message: *const u16, level: c_int, user: *mut c_void) {
    let log = unsafe { &*(user as *const LogFn) };
    let mut n = 0;
    while unsafe { *message.add(n) } != 0 {
        n += 1;
    }
    let text = String::from_utf16_lossy(unsafe { std::slice::from_raw_parts(message, n) });
    // A panic must not unwind into the library.
    let _ = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| log(&text, level)));
}

// The driver's real-time thread: the samples are valid only during the call.
extern "C" fn deliver_block(block: *const u8, frames: c_int, user: *mut c_void) {
    let receiver = unsafe { &mut *(user as *mut BlockReceiver) };
    let samples = unsafe { std::slice::from_raw_parts(block as *const i16, frames as usize * receiver.channels) };
    let _ = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| (receiver.function)(samples)));
}

/// One instance of the library, released when dropped.
pub struct Asio {
    handle: *mut Instance,
    _log: Option<Box<LogFn>>,
    block: Option<Box<BlockReceiver>>,
    retired: Vec<Box<BlockReceiver>>,
    format: Option<Format>,
    _thread_bound: PhantomData<*const ()>,
}

impl Asio {
    /// Reads the installed drivers; `log` receives every log line (on this
    /// thread, the probe thread or the driver's thread).
    pub fn new(log: impl Fn(&str, i32) + Send + Sync + 'static) -> Result<Asio, String> {
        let log: Box<LogFn> = Box::new(Box::new(log));
        let user = &*log as *const LogFn as *mut c_void;
        let handle = unsafe { krasio_create_with_log(Some(deliver_log), user) };
        if handle.is_null() {
            return Err("krasio: out of memory".into());
        }
        Ok(Asio { handle, _log: Some(log), block: None, retired: Vec::new(), format: None, _thread_bound: PhantomData })
    }

    /// The installed devices (ASIO4ALL-style wrappers left out).
    pub fn devices(&self) -> Vec<String> {
        let mut raw = vec![DeviceInfo { id: [0; 16], name: [0; NAME_CHARS] }; 64];
        let n = unsafe { krasio_enumerate_devices(self.handle, raw.as_mut_ptr(), raw.len() as c_int, 0) };
        raw.iter().take(n.max(0) as usize).map(|d| from_wide(&{ d.name })).collect()
    }

    /// Asks the named device for its rates and input channels, waiting at
    /// most `timeout_ms`. Only while no device is loaded.
    pub fn probe(&self, name: &str, timeout_ms: u32) -> Result<DeviceData, String> {
        // About 130 KB: on the heap, zeroed.
        let mut info: Box<DeviceInfoEx> = unsafe { Box::new(std::mem::zeroed()) };
        let units = wide(name);
        if units.len() > NAME_CHARS {
            return Err(format!("krasio: device name too long: {name}"));
        }
        let mut field = [0u16; NAME_CHARS];
        field[..units.len()].copy_from_slice(&units);
        info.device.name = field;
        if unsafe { krasio_get_device_data(self.handle, &mut *info, timeout_ms) } != 0 {
            return Err(format!("krasio: probing {name} failed (the log says why)"));
        }
        let frequencies = info.frequencies;
        let channels = info.channels;
        Ok(DeviceData {
            rates: frequencies[..info.frequency_count as usize].to_vec(),
            channels: channels[..info.channel_count as usize]
                .iter()
                .map(|c| Channel { index: c.index, name: from_wide(&{ c.name }) })
                .collect(),
        })
    }

    /// Opens the device with this exact name.
    pub fn load(&mut self, name: &str) -> Result<(), String> {
        let units = wide(name);
        if unsafe { krasio_load_device_by_name(self.handle, units.as_ptr()) } != 1 {
            return Err(format!("krasio: could not open {name} (the log says why)"));
        }
        Ok(())
    }

    /// Stops capture and closes the device.
    pub fn release(&mut self) {
        // Refused (-1) from inside the block receiver: then keep them all.
        if unsafe { krasio_release_device(self.handle) } == 0 {
            self.retired.clear();
        }
    }

    /// Prepares capture from input `left` (and `right` for stereo; None for
    /// mono) at `rate`, or the nearest rate the driver accepts.
    pub fn init(&mut self, left: i32, right: Option<i32>, rate: u32) -> Result<Format, String> {
        let mut rate: c_uint = rate;
        let mut bytes: c_int = 0;
        let ok = unsafe { krasio_init(self.handle, left, right.unwrap_or(-1), &mut rate, &mut bytes) };
        if ok != 1 {
            return Err("krasio: init failed (the log says why)".into());
        }
        let format = Format { rate, channels: if right.is_some() { 2 } else { 1 }, bytes_per_block: bytes as usize };
        self.format = Some(format);
        Ok(format)
    }

    /// Registers the block receiver (after `init`): interleaved 16-bit
    /// samples, on the driver's real-time thread.
    pub fn set_callback(&mut self, function: impl FnMut(&[i16]) + Send + 'static) {
        let channels = self.format.map(|f| f.channels).unwrap_or(1);
        let mut receiver = Box::new(BlockReceiver { channels, function: Box::new(function) });
        let user = &mut *receiver as *mut BlockReceiver as *mut c_void;
        unsafe { krasio_set_callback(self.handle, Some(deliver_block), user) };
        // A block in progress may still use the receiver it replaces: that
        // one is dropped once the capture stopped.
        if let Some(old) = self.block.replace(receiver) {
            self.retired.push(old);
        }
    }

    /// Starts the driver; blocks then arrive on the receiver.
    pub fn start(&mut self) -> Result<(), String> {
        if unsafe { krasio_start_capture(self.handle) } != 1 {
            return Err("krasio: start failed (the log says why)".into());
        }
        Ok(())
    }

    /// Stops the driver; no block arrives after it returns.
    pub fn stop(&mut self) {
        if unsafe { krasio_stop_capture(self.handle) } == 0 {
            self.retired.clear();
        }
    }
}

impl Drop for Asio {
    fn drop(&mut self) {
        // The instance goes first: no callback can run after it.
        unsafe { krasio_destroy(self.handle) };
    }
}
