//go:build windows

// A small krasio host in Go: lists the ASIO devices, probes one, records
// one second of stereo from its first two inputs and prints the frequency
// of each channel's tone.
//
//	demo.exe [DEVICE NAME]     (default "KrAsio Simulator", the demo driver)
package main

import (
	"fmt"
	"os"
	"runtime"
	"sync"
	"time"

	"krasio.example/demo/krasio"
)

// The instance lives on the main thread, which owns its COM apartment.
func init() { runtime.LockOSThread() }

func main() {
	name := "KrAsio Simulator"
	if len(os.Args) > 1 {
		name = os.Args[1]
	}
	if err := run(name); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}

func run(name string) error {
	version, err := krasio.Version()
	if err != nil {
		return err
	}
	fmt.Println("krasio", version)
	asio, err := krasio.New(func(line string, level int) {
		if level == krasio.Error {
			fmt.Fprintln(os.Stderr, line)
		}
	})
	if err != nil {
		return err
	}
	defer asio.Close()

	for _, d := range asio.Devices() {
		fmt.Printf("device %d: %s\n", d.Index, d.Name)
	}
	data, err := asio.Probe(name, 5*time.Second)
	if err != nil {
		return err
	}
	fmt.Println("rates:", data.Rates)
	fmt.Print("inputs:")
	for _, c := range data.Channels {
		fmt.Printf(" %d '%s'", c.Index, c.Name)
	}
	fmt.Println()
	if len(data.Channels) < 2 {
		return fmt.Errorf("%s has fewer than two inputs", name)
	}

	if err := asio.Load(name); err != nil {
		return err
	}
	defer asio.Release()
	format, err := asio.Init(data.Channels[0].Index, data.Channels[1].Index, 48000)
	if err != nil {
		return err
	}
	var mu sync.Mutex
	var take []int16
	asio.SetCallback(func(samples []int16) {
		mu.Lock()
		take = append(take, samples...) // copied: the block is valid only during the call
		mu.Unlock()
	})
	if err := asio.Start(); err != nil {
		return err
	}
	time.Sleep(time.Second)
	asio.Stop()

	mu.Lock()
	defer mu.Unlock()
	frames := len(take) / 2
	fmt.Printf("captured %d frames at %d Hz: left %.0f Hz, right %.0f Hz\n", frames, format.Rate,
		toneHz(take, 0, format.Rate), toneHz(take, 1, format.Rate))
	if frames == 0 {
		return fmt.Errorf("%s delivered no audio", name)
	}
	return nil
}

// Upward zero crossings per second: the frequency of a clean tone.
func toneHz(interleaved []int16, channel int, rate uint32) float64 {
	frames := len(interleaved) / 2
	crossings := 0
	for i := 1; i < frames; i++ {
		if interleaved[2*(i-1)+channel] < 0 && interleaved[2*i+channel] >= 0 {
			crossings++
		}
	}
	if frames == 0 {
		return 0
	}
	return float64(crossings) * float64(rate) / float64(frames)
}
