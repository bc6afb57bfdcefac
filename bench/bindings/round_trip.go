// The token round trip through the Go binding (strings in, strings out),
// as an application calls it.  Same arguments and output as round_trip.c;
// binding_ratios.py builds it in a module of its own that points at
// bindings/go with a replace directive.
package main

import (
	"fmt"
	"os"
	"runtime"
	"strconv"
	"syscall"
	"unsafe"

	"drelocrypt.org/drelocrypt"
)

const (
	clockProcessCPUTime = 2 // CLOCK_PROCESS_CPUTIME_ID
	clockThreadCPUTime  = 3 // CLOCK_THREAD_CPUTIME_ID
)

// cpuNanoseconds reads a CPU clock; the goroutine is locked to its thread,
// on which the binding's C calls run too.
func cpuNanoseconds(clock uintptr) float64 {
	var ts syscall.Timespec
	syscall.RawSyscall(syscall.SYS_CLOCK_GETTIME, clock, uintptr(unsafe.Pointer(&ts)), 0)
	return float64(ts.Sec)*1e9 + float64(ts.Nsec)
}

func main() {
	runtime.LockOSThread()
	if len(os.Args) != 6 {
		fmt.Fprintln(os.Stderr, "usage: round_trip MODE KEYDIR QUERYFILE BATCHES BATCH_MS")
		os.Exit(2)
	}
	mode, _ := strconv.Atoi(os.Args[1])
	data, err := os.ReadFile(os.Args[3])
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(2)
	}
	query := string(data)
	batches, _ := strconv.Atoi(os.Args[4])
	batchMs, _ := strconv.ParseFloat(os.Args[5], 64)
	enc := drelocrypt.EncodeOptions{Mode: mode, KeyDir: os.Args[2]}
	dec := drelocrypt.DecodeOptions{KeyDirs: []string{os.Args[2]}, Modes: []int{mode}}
	roundTrip := func() bool {
		token, err := drelocrypt.Encode(query, enc)
		if err != nil {
			return false
		}
		opened, err := drelocrypt.Decode(token, dec)
		return err == nil && opened.Mode == mode && opened.Query == query
	}
	for i := 0; i < 2000; i++ {
		if !roundTrip() {
			fmt.Fprintln(os.Stderr, "round trip failed")
			os.Exit(1)
		}
	}
	budget := batchMs * 1e6
	for b := 0; b < batches; b++ {
		trips := 0
		start := cpuNanoseconds(clockThreadCPUTime)
		processStart := cpuNanoseconds(clockProcessCPUTime)
		now := start
		for now-start < budget {
			for i := 0; i < 256; i++ {
				roundTrip()
			}
			trips += 256
			now = cpuNanoseconds(clockThreadCPUTime)
		}
		processNow := cpuNanoseconds(clockProcessCPUTime)
		fmt.Printf("%.1f %.1f\n", (now-start)/float64(trips), (processNow-processStart)/float64(trips))
	}
}
