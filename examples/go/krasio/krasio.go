//go:build windows

// Package krasio records audio from ASIO drivers through krasio.dll's C
// interface (krasio_c.h), loaded at run time: no cgo, no import library.
// krasio.dll must be beside the program or on the DLL search path.
//
// An Asio belongs to the OS thread that created it: call
// runtime.LockOSThread() before New and use the instance from that
// goroutine only (devices are opened in that thread's COM apartment).
package krasio

import (
	"errors"
	"fmt"
	"sync"
	"syscall"
	"time"
	"unsafe"
)

var (
	dll              = syscall.NewLazyDLL("krasio.dll")
	procVersion      = dll.NewProc("krasio_version")
	procCreate       = dll.NewProc("krasio_create_with_log")
	procDestroy      = dll.NewProc("krasio_destroy")
	procEnumerate    = dll.NewProc("krasio_enumerate_devices")
	procDeviceData   = dll.NewProc("krasio_get_device_data")
	procLoadByName   = dll.NewProc("krasio_load_device_by_name")
	procRelease      = dll.NewProc("krasio_release_device")
	procInit         = dll.NewProc("krasio_init")
	procSetCallback  = dll.NewProc("krasio_set_callback")
	procStartCapture = dll.NewProc("krasio_start_capture")
	procStopCapture  = dll.NewProc("krasio_stop_capture")
)

const (
	nameChars      = 512
	maxFrequencies = 16
	maxChannels    = 128
	maxDevices     = 64
)

// The records of krasio_c.h (packed there; these fields are all naturally
// aligned, so Go lays them out the same).
type deviceInfo struct {
	ID   [16]byte
	Name [nameChars]uint16
}

type channelInfo struct {
	Name  [nameChars]uint16
	Index int32
}

type deviceInfoEx struct {
	Device         deviceInfo
	FrequencyCount uint32
	Frequencies    [maxFrequencies]uint32
	ChannelCount   uint32
	Channels       [maxChannels]channelInfo
}

// Log levels of the library's lines.
const (
	Info    = 0
	Warning = 1
	Error   = 2
)

// Device is one installed ASIO device.
type Device struct {
	Index int
	Name  string
}

// Channel is one usable input channel of a probed device.
type Channel struct {
	Index int // the channel number Init takes
	Name  string
}

// DeviceData is what Probe found out about a device.
type DeviceData struct {
	Rates    []uint32
	Channels []Channel
}

// Format is the stream Init set up.
type Format struct {
	Rate          uint32
	Channels      int // 1 mono, 2 stereo
	BytesPerBlock int
}

// Frames is the number of frames of every block.
func (f Format) Frames() int { return f.BytesPerBlock / (2 * f.Channels) }

// Asio is one instance of the library.
type Asio struct {
	handle uintptr
	id     uintptr
	format Format
}

// The library calls back with an id (user pointer) that finds the
// instance's Go functions: Go pointers are not handed to C.
var (
	registry  sync.Map // id -> *receivers
	nextID    uintptr
	nextIDMu  sync.Mutex
	logThunk  = syscall.NewCallback(onLog)
	dataThunk = syscall.NewCallback(onBlock)
)

type receivers struct {
	log      func(line string, level int)
	block    func(samples []int16)
	channels int
}

func onLog(message *uint16, level uintptr, user uintptr) uintptr {
	if r, ok := registry.Load(user); ok && r.(*receivers).log != nil {
		r.(*receivers).log(utf16z(message), int(level))
	}
	return 0
}

// Runs on the driver's real-time thread: the samples are valid only during
// the call.
func onBlock(block *int16, frames uintptr, user uintptr) uintptr {
	if r, ok := registry.Load(user); ok && r.(*receivers).block != nil {
		rr := r.(*receivers)
		rr.block(unsafe.Slice(block, int(int32(frames))*rr.channels))
	}
	return 0
}

func utf16z(p *uint16) string {
	if p == nil {
		return ""
	}
	var units []uint16
	for ptr := unsafe.Pointer(p); *(*uint16)(ptr) != 0; ptr = unsafe.Add(ptr, 2) {
		units = append(units, *(*uint16)(ptr))
	}
	return syscall.UTF16ToString(units)
}

// Version is the library's version, "MAJOR.MINOR.PATCH".
func Version() (string, error) {
	if err := dll.Load(); err != nil {
		return "", err
	}
	p, _, _ := procVersion.Call()
	b := []byte{}
	for ptr := unsafe.Pointer(p); *(*byte)(ptr) != 0; ptr = unsafe.Add(ptr, 1) {
		b = append(b, *(*byte)(ptr))
	}
	return string(b), nil
}

// New creates an instance; log (may be nil) receives every log line, on
// the calling thread, the probe thread or the driver's thread.
func New(log func(line string, level int)) (*Asio, error) {
	if err := dll.Load(); err != nil {
		return nil, err
	}
	nextIDMu.Lock()
	nextID++
	id := nextID
	nextIDMu.Unlock()
	registry.Store(id, &receivers{log: log})
	h, _, _ := procCreate.Call(logThunk, id)
	if h == 0 {
		registry.Delete(id)
		return nil, errors.New("krasio: out of memory")
	}
	return &Asio{handle: h, id: id}, nil
}

// Close stops capture, closes the device and frees the instance.
func (a *Asio) Close() {
	if a.handle == 0 {
		return
	}
	procDestroy.Call(a.handle)
	a.handle = 0
	registry.Delete(a.id)
}

// Devices lists the installed devices (ASIO4ALL-style wrappers left out).
func (a *Asio) Devices() []Device {
	raw := make([]deviceInfo, maxDevices)
	n, _, _ := procEnumerate.Call(a.handle, uintptr(unsafe.Pointer(&raw[0])), maxDevices, 0)
	var devices []Device
	for i := 0; i < int(int32(n)); i++ {
		devices = append(devices, Device{Index: i, Name: syscall.UTF16ToString(raw[i].Name[:])})
	}
	return devices
}

// Probe asks the named device for its rates and input channels, waiting at
// most timeout. Only while no device is loaded.
func (a *Asio) Probe(name string, timeout time.Duration) (DeviceData, error) {
	info := new(deviceInfoEx)
	units, err := syscall.UTF16FromString(name)
	if err != nil || len(units) > nameChars {
		return DeviceData{}, fmt.Errorf("krasio: bad device name %q", name)
	}
	copy(info.Device.Name[:], units)
	r, _, _ := procDeviceData.Call(a.handle, uintptr(unsafe.Pointer(info)), uintptr(timeout.Milliseconds()))
	if int32(r) != 0 {
		return DeviceData{}, fmt.Errorf("krasio: probing %q failed (the log says why)", name)
	}
	var data DeviceData
	data.Rates = append(data.Rates, info.Frequencies[:info.FrequencyCount]...)
	for _, c := range info.Channels[:info.ChannelCount] {
		data.Channels = append(data.Channels, Channel{Index: int(c.Index), Name: syscall.UTF16ToString(c.Name[:])})
	}
	return data, nil
}

// Load opens the device with this exact name.
func (a *Asio) Load(name string) error {
	p, err := syscall.UTF16PtrFromString(name)
	if err != nil {
		return err
	}
	if r, _, _ := procLoadByName.Call(a.handle, uintptr(unsafe.Pointer(p))); r != 1 {
		return fmt.Errorf("krasio: could not open %q (the log says why)", name)
	}
	return nil
}

// Release stops capture and closes the device.
func (a *Asio) Release() { procRelease.Call(a.handle) }

// Init prepares capture from input channel left (and right for stereo; -1
// for mono) at rate, or the nearest rate the driver accepts.
func (a *Asio) Init(left, right int, rate uint32) (Format, error) {
	f := Format{Rate: rate, Channels: 1}
	if left >= 0 && right >= 0 {
		f.Channels = 2
	}
	var bytes int32
	r, _, _ := procInit.Call(a.handle, uintptr(int32(left)), uintptr(int32(right)),
		uintptr(unsafe.Pointer(&f.Rate)), uintptr(unsafe.Pointer(&bytes)))
	if r != 1 {
		return Format{}, errors.New("krasio: init failed (the log says why)")
	}
	f.BytesPerBlock = int(bytes)
	a.format = f
	return f, nil
}

// SetCallback registers the block receiver, after Init. It runs on the
// driver's real-time thread with interleaved 16-bit samples.
func (a *Asio) SetCallback(block func(samples []int16)) {
	if r, ok := registry.Load(a.id); ok {
		rr := r.(*receivers)
		rr.channels = a.format.Channels
		rr.block = block
	}
	procSetCallback.Call(a.handle, dataThunk, a.id)
}

// Start starts the driver; blocks then arrive on the receiver.
func (a *Asio) Start() error {
	if r, _, _ := procStartCapture.Call(a.handle); r != 1 {
		return errors.New("krasio: start failed (the log says why)")
	}
	return nil
}

// Stop stops the driver; no block arrives after it returns.
func (a *Asio) Stop() { procStopCapture.Call(a.handle) }
