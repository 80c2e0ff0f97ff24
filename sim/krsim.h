/*
 * krasio_sim.dll: a simulated ASIO driver for krasio's tests and tools.
 *
 * The DLL is a COM in-process server for KRSIM_CLASS_COUNT driver classes.
 * Each class has a profile (KrSimProfile) that decides what its driver
 * objects report and which calls fail or hang. A test reaches the control
 * functions below by loading the same module COM loads (the path registered
 * under HKCR\CLSID\{class}\InprocServer32) and resolving them by name; the
 * inline KrSimLoadApi() at the end of this header does exactly that.
 *
 * The header is usable from C and C++ and includes only <windows.h>.
 *
 * Classes (index, registry name, CLSID):
 *   0  "KrAsio Simulator"    {5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F01}
 *   1  "KrAsio Simulator 2"  {5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F02}
 *   ...
 *   7  "KrAsio Simulator 8"  {5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F08}
 * The class id doubles as the interface id of the driver object.
 *
 * Registration (DllRegisterServer, e.g. through regsvr32) writes per class:
 *   HKCR\CLSID\{clsid}                  default = name
 *   HKCR\CLSID\{clsid}\InprocServer32   default = full path of this DLL,
 *                                       ThreadingModel = "Apartment"
 *   HKLM\Software\ASIO\<name>           CLSID = "{clsid}" (upper case),
 *                                       Description = name
 *   HKLM\Software\ASIO\KrAsio Simulator  also Clock = "paced",
 *                                       Tones = "440,1000" (class 0 only)
 * DllUnregisterServer deletes those keys (HKCR\CLSID\{clsid} with its
 * subkeys, and HKLM\Software\ASIO\<name>) and nothing else.
 *
 * Registry profile. Each class's stored profile starts out as its code
 * default (KrSimDefaultProfile) with the optional values of its key
 * HKLM\Software\ASIO\<name> laid over it. They are read once per process,
 * when the profile store is first used (the first creation, control
 * function or profile read; never while the module loads), and again only
 * by KrSimReloadRegistry. KrSimDefaultProfile and KrSimReset give the code
 * defaults alone. Values (names KRSIM_REG_*):
 *   Clock        REG_SZ     "paced", "free" or "stepped" (any case): clockMode
 *   Inputs       REG_DWORD  inputCount, 0 .. KRSIM_MAX_CHANNELS
 *   Rates        REG_SZ     "44100,48000": rates, 1 .. KRSIM_MAX_RATES
 *                           positive decimal numbers up to 10 MHz
 *   InitialRate  REG_DWORD  initialRate, when it is one of the rates
 *   BufferSize   REG_DWORD  bufferPreferred, when createBuffers accepts it
 *                           (a power of two from bufferMin to bufferMax)
 *   SampleType   REG_DWORD  type of every input, a known sample type code
 *   Tones        REG_SZ     "440,1000": input c (from 0) gets a sine of the
 *                           c-th frequency in Hz (positive decimal numbers),
 *                           amplitude 0.5, phase 0; at most KRSIM_MAX_CHANNELS;
 *                           inputs beyond the list keep their signal
 *   Hang         REG_SZ     "create,start": hangOnCreate for "create", hang[c]
 *                           for a call named as in the journal ("init",
 *                           "start", "stop", "getChannels", ...; any case)
 *   ChannelTones REG_SZ     "on", "off" or a base frequency in Hz ("250",
 *                           "97.5"; positive, up to 10 MHz); "on" is
 *                           KRSIM_CHANNEL_TONE_BASE (100). Every input c
 *                           (from 0) gets a sine of frequency
 *                           base * (double)(c + 1), amplitude 0.5, phase 0,
 *                           so each channel's place can be told from its
 *                           tone. Applied before Tones, whose frequencies
 *                           then replace those of the first inputs.
 *   ChannelTypes REG_SZ     "18,19,17" or "Int32LSB,Float32LSB,Int24LSB":
 *                           sample type of input c from the c-th item (a
 *                           known type code, or its name as in the driver
 *                           interface without the ASIOST prefix, any
 *                           case); inputs beyond the list keep theirs. A
 *                           single item applies to every input. Applied
 *                           after SampleType. At most KRSIM_MAX_CHANNELS
 *                           items (and 254 characters, so about 64 inputs
 *                           by code).
 * ChannelTones and ChannelTypes are refused rather than ignored: a value of
 * another type, one that does not parse or an item that is no sample type
 * makes init fail (fail[KRSIM_CALL_INIT] = 1) with initError
 * "<driver name>: registry value <name> refused: <reason>", which
 * getErrorMessage then reports; the other values still apply, and the first
 * refusal's text stands.
 * List items are separated by commas, spaces around them ignored. A string
 * is read up to 255 characters (a longer value is ignored). A value of the
 * wrong type, out of range, or with any item that does not parse is
 * ignored as a whole; the others still apply. After the overlay, an
 * initialRate that is not among the rates becomes the first rate. The
 * result always passes KrSimSetProfile's checks.
 *
 * Journal: one text line per event, in the order the events happened in the
 * whole process, each line ending in '\n'. A line is the name of the call
 * followed by its arguments as key=value pairs separated by single spaces:
 *   create {CLSID}                      a driver object was created
 *   create {CLSID} failed hr=80004005   creation failed as scripted (hex HRESULT)
 *   destroy {CLSID}                     a driver object was freed
 *   hang create {CLSID}                 creation waits on the hang gate
 *   resume create {CLSID}               ... and was let go
 *   QueryInterface iid={IID}
 *   AddRef refs=2                       count after the call
 *   Release refs=0                      count after the call
 *   init sysRef=0000000000010020        pointer as 16 upper-case hex digits
 *   getDriverName
 *   getDriverVersion
 *   getErrorMessage
 *   start
 *   stop
 *   getChannels
 *   getLatencies
 *   getBufferSize
 *   canSampleRate rate=44100            rates printed with "%.10g"
 *   getSampleRate
 *   setSampleRate rate=48000
 *   getClockSources
 *   setClockSource reference=0
 *   getSamplePosition
 *   getChannelInfo channel=1 isInput=1  (getChannelInfo info=null for a null record)
 *   createBuffers count=2 size=256 channels=in0,in1
 *                                       channels lists the descriptors, "out<n>"
 *                                       for outputs; "channels=?" when the
 *                                       count exceeds the class's channels or
 *                                       the array is null (then not read)
 *   disposeBuffers
 *   controlPanel
 *   future selector=3
 *   outputReady
 *   asioMessage selector=1 value=7 answer=1
 *                                       a question the driver asked the host
 *                                       (see Capture below); answer=none when
 *                                       the host registered no asioMessage
 *   hang <call>                         the call waits on the hang gate
 *   resume <call>                       ... and was let go
 * The call line is written when the call arrives, before any hang, fault or
 * work. COM itself may add IUnknown calls around creation (Wine's
 * CoCreateInstance queries the new object once and releases its own
 * reference). A call that arrives on one of the driver's switch threads (the
 * host calling outputReady or getSamplePosition inside a buffer switch) is
 * counted in KrSimCallCount and may fail as scripted, but is never journaled
 * and never waits on the hang gate, so that no buffer switch waits on the
 * journal's lock or stalls the clock.
 *
 * Hangs: a call (or the creation of an object) scripted to hang waits on one
 * process-wide gate, a manual-reset event. KrSimReleaseHangs() opens the
 * gate: every waiting call goes on, and calls scripted to hang later pass
 * straight through, until KrSimReset() closes the gate again (KrSimReset also
 * lets go whatever is still waiting). A released call then behaves exactly
 * as if it had not hung: it applies its scripted fault, if any, or does its
 * work; a released creation then fails with createResult when that is set,
 * otherwise it creates the object. A hung call holds no lock, so a host may
 * terminate the hung thread; it then stays counted in KrSimHungCalls().
 *
 * ---------------------------------------------------------------------------
 * Capture
 *
 * Buffers. createBuffers gives every descriptor (inputs and outputs) two
 * zero-filled halves of `size` samples in its channel's sample type, each
 * half aligned for 8-byte access. Bytes per sample: 2 for Int16 (16, 0);
 * 3 for Int24 (17, 1); 4 for Int32 (18, 2), Float32 (19, 3) and the aligned
 * 32-bit containers (24-27, 8-11); 8 for Float64 (20, 4); 1 for the DSD
 * types (32, 33, 40); 8 for any other code (the widest format, so a host
 * guessing any width stays inside). With nullHalfChannel >= 0 the halves
 * that nullHalfMask names (bit 0: half 0, bit 1: half 1) of that input
 * channel's descriptor are handed out as null; the driver still fills its
 * own memory behind them. The driver asks the host the profile's
 * createQuestions through asioMessage before createBuffers returns ASE_OK,
 * on the host's thread, each journaled with its answer.
 *
 * Switches. A switch of half `index`: if index is 0 or 1 the signal
 * generator fills that half of every input channel for the sample positions
 * position .. position + size - 1 (position: frames generated since the last
 * start) and records the bytes in the history; then the driver calls the
 * host's bufferSwitchTimeInfo (switchCall KRSIM_SWITCH_TIME_INFO, or
 * KRSIM_SWITCH_ASK when the host answered 1 to both
 * asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo) and
 * asioMessage(kAsioSupportsTimeInfo, 0), asked at createBuffers after
 * createQuestions) or plain bufferSwitch (KRSIM_SWITCH_PLAIN, or when the
 * host's bufferSwitchTimeInfo is null) with directProcess 1. The time
 * record: timeInfo.samplePosition = position of the block's first frame,
 * systemTime = the performance counter in ns at the switch, sampleRate = the
 * current rate, speed = 1, flags = kSystemTimeValid | kSamplePositionValid |
 * kSampleRateValid; with timeCodeValid also timeCode.timeCodeSamples =
 * samplePosition, speed 1, flags kTcValid. After the host returns, a switch
 * with index 0 or 1 advances position by size; any other index fills
 * nothing, records nothing and leaves position alone. getSamplePosition
 * answers the block position and system time of the latest switch (0 and the
 * time of the last start, or of createBuffers, before the first one).
 *
 * Clock modes (profile clockMode, read anew on every turn of the clock, so
 * KrSimSetProfile switches a running clock):
 *   KRSIM_CLOCK_STEPPED (default)  no switch of its own: KrSimStep asks for them.
 *   KRSIM_CLOCK_PACED              real time: one switch every size / rate
 *       seconds (the current rate, read every period), the first one period
 *       after start, halves 0, 1, 0, 1 ... Deadlines are absolute, so the
 *       average rate does not drift: a clock held up (a busy host) catches
 *       up with switches back to back, and only one that falls more than a
 *       second behind starts counting afresh.
 *   KRSIM_CLOCK_FREE               as fast as the host returns, halves 0, 1,
 *       0, 1 ..., at most freeRunLimit switches since start (0: no limit).
 * start() asks the host the profile's startQuestions (on the host's thread,
 * journaled) and then starts the clock thread, the driver's own thread that
 * makes the switches. stop(), disposeBuffers() and the destruction of the
 * object end and join it: once they return no switch is in progress and
 * none will start, except those a test asks for with KRSIM_STEP_ANYTIME.
 * (Called from inside a switch, on the clock thread itself, stop() only
 * tells the clock to end after that switch. A host must not release the
 * driver object from inside a switch.)
 *
 * KrSimStep(clsid, index, count, flags) asks the driver of the class for
 * `count` switches and returns once the host's callback has returned for
 * each. Switch k (0-based) of the request gets index `index`, or
 * `index XOR (k mod 2)` with KRSIM_STEP_ALTERNATE (0: 0,1,0,...; 1: 1,0,...;
 * 2: 2,3,2,...); any long is passed on as it is. While the clock runs, the
 * switches are made by the clock thread (in any mode; in paced and free mode
 * between its own). With KRSIM_STEP_ANYTIME they are also made while the
 * driver is not running (before start, after stop), on a driver thread
 * started for the request. Returns the number of switches made: count, or
 * fewer when stop / disposeBuffers / destruction cut the request short; -1
 * when refused: no live object of the class, no buffers, not running
 * without KRSIM_STEP_ANYTIME, count < 0, or called on a switch thread.
 *
 * The driver of a class, for KrSimStep, KrSimClock and KrSimHistory, is the
 * class's most recently created driver object that is still alive.
 *
 * Signal generator. Each input channel c has a signal, profile.signals[c]:
 *   KRSIM_SIGNAL_SILENCE  every byte 0.
 *   KRSIM_SIGNAL_SINE     x(p) = amplitude * sin(2 * pi * frequency * p / rate + phase)
 *   KRSIM_SIGNAL_RAMP     v = start + step * p;  x(p) = v - 2 * floor((v + 1) / 2)
 *                         (v wrapped into [-1, 1))
 *   KRSIM_SIGNAL_BYTES    byte j of sample position p is
 *                         pattern[(p * n + j) mod patternLength], n = bytes per
 *                         sample: the pattern repeats over the channel's byte
 *                         stream, whatever the type.
 * p is the sample position as a double, rate the driver's current rate, pi
 * 3.141592653589793; expressions are evaluated left to right in double
 * precision (sin from the C runtime). A real value x is stored per type:
 *   integers of B bits (Int16: 16, Int24: 24, Int32: 32, aligned containers
 *   Int32LSB16/MSB16: 16, ...18: 18, ...20: 20, ...24: 24):
 *       value = round(x * (2^(B-1) - 1)), halves away from zero, clamped to
 *       [-2^(B-1), 2^(B-1) - 1]; NaN gives 0. Int16 / Int24 / Int32 store
 *       the value's 2 / 3 / 4 bytes; the aligned containers store the value
 *       sign-extended to a 32-bit word (it sits in the low B bits).
 *   Float32: (float)x; Float64: x, as IEEE-754 bits.
 *   Byte order: least significant byte first for codes 16-20 and 24-27,
 *   most significant first for 0-4 and 8-11.
 *   DSD and unknown codes: every byte 0 (only KRSIM_SIGNAL_BYTES fills them).
 * The default signal of input channel c is a sine of amplitude 0.5,
 * frequency 440 + 110 * (c mod 8) Hz, phase 0. krsim_reference.h writes
 * these formulas out plainly for tests that predict the generated bytes.
 *
 * History. With historyBlocks = N > 0 (read at createBuffers) the driver
 * keeps, per input channel, the bytes generated in its last N switches with
 * index 0 or 1 (before the host converts anything in place). createBuffers
 * and start clear it. KrSimHistory(clsid, channel, back, block, buf, size)
 * reads one: back 0 is the latest, 1 the one before...; it fills *block
 * (may be null), copies min(size, bytes) bytes to buf (may be null when size
 * is 0) and returns the block's byte count, or -1 when there is no such
 * block (no object, channel not an input of the latest createBuffers,
 * history off, or back beyond what is kept). disposeBuffers keeps it.
 *
 * ---------------------------------------------------------------------------
 * Stream faults (profile fields after signals; all off when zero)
 *
 * Switch numbers N count the switches since the last start from 0, steps
 * and bad indexes included (KrSimClockInfo.switches before the switch).
 *
 * Sample-position faults (positionFault, positionFaultSwitch = N,
 * positionFrames = F). The generator follows the faulty position, so the
 * block's samples are those of the position reported.
 *   KRSIM_POSITION_SHIFT    switch N's position is its due position plus F
 *                           (F may be negative; a result below 0 is 0);
 *                           later switches follow on from it.
 *   KRSIM_POSITION_ADVANCE  from switch N on (N >= 1) every switch's
 *                           position is the previous switch's plus F
 *                           (F >= 0) instead of plus the buffer size: 2 x
 *                           size is a doubled period squeezed into the halves.
 *   KRSIM_POSITION_REPEAT   switch N (N >= 1) gets the previous switch's
 *                           position again; later switches follow on from it.
 * positionInvalid non-zero: time records leave kSamplePositionValid clear
 * (the position is still written).
 *
 * Driver requests (requestSwitch = N, requestCount, requests[], rateChange,
 * requestFromThread). At switch N, after its halves are filled and before
 * the host's switch callback, the driver sends each request as
 * asioMessage(selector, value, null, null) (skipped when the host has no
 * asioMessage) and then, when rateChange is non-zero,
 * sampleRateDidChange(rateChange) (skipped when null). On the switch thread,
 * or with requestFromThread on a plain thread started for it (not a switch
 * thread; the switch waits for it to end). Nothing is journaled (a switch
 * thread never journals); KrSimClockInfo counts the calls made and keeps
 * the last answer. Selectors of the driver interface: kAsioResetRequest 3,
 * kAsioBufferSizeChange 4 (value: the new size), kAsioResyncRequest 5,
 * kAsioLatenciesChanged 6.
 *
 * Clock stall (stallAfter = N > 0, stallResumeMs = M). Once N switches
 * have been made since the start, the clock thread makes no switch of its
 * own (paced and free mode); the driver stays running and stop() works as
 * ever. With M > 0 the clock resumes M ms after the stall began (a paced
 * clock's next switch one period after that); with M = 0 it never resumes
 * before the next start. Explicit KrSimStep requests are still served.
 *
 * Slow calls (delayMs[call], delayCreateMs, delayReleaseMs, milliseconds,
 * 0 .. KRSIM_MAX_DELAY_MS). A call sleeps that long after its journal line
 * and any hang, before its fault or work; creation sleeps in
 * IClassFactory::CreateInstance after any hang; the final Release sleeps
 * before the object is destroyed. Calls made on a switch thread never sleep.
 *
 * Registry values for these faults (besides those listed above):
 *   PositionFault  REG_SZ     "shift,N,F", "advance,N,F" or "repeat,N"
 *                             (kind in any case, N and F decimal, F signed)
 *   RequestSwitch  REG_DWORD  requestSwitch (up to 0x7FFFFFFF)
 *   Requests       REG_SZ     "reset,resync,latencies,buffersize=512,rate=48000":
 *                             "reset" 3, "buffersize=V" 4 with value V,
 *                             "resync" 5, "latencies" 6, a selector number
 *                             "S" or "S=V" for any other; "rate=R" sets
 *                             rateChange (positive decimal). At most
 *                             KRSIM_MAX_QUESTIONS messages.
 *   RequestThread  REG_DWORD  requestFromThread
 *   StallAfter     REG_DWORD  stallAfter (up to 0x7FFFFFFF)
 *   StallResumeMs  REG_DWORD  stallResumeMs (up to KRSIM_MAX_DELAY_MS)
 *   Resize         REG_DWORD  resizeOnRequest
 *   Banner         REG_SZ     banner, up to 63 characters (ASCII)
 *   Delay          REG_SZ     "create=200,stop=50,release=100": delayCreateMs
 *                             for "create", delayReleaseMs for "release",
 *                             delayMs[c] for a call named as in the journal;
 *                             milliseconds up to KRSIM_MAX_DELAY_MS
 * They are read and checked like the others: a value that does not parse
 * is ignored as a whole.
 *
 * ---------------------------------------------------------------------------
 * Hostile answers (profile fields after delayReleaseMs; all off when zero;
 * no registry values). KrSimSetProfile keeps refusing nonsense in the
 * ordinary fields; these override what a call answers without changing what
 * the driver accepts (createBuffers still checks sizes against bufferMin ..
 * bufferMax, setSampleRate against the rates). The ordinary latency and
 * buffer-size fields are answered as they stand, unchecked (negative,
 * zero, min > max).
 *   rawChannels      getChannels answers rawInputCount / rawOutputCount
 *                    (any long); getChannelInfo and createBuffers still go
 *                    by inputCount / outputCount.
 *   rawSampleRate    getSampleRate answers rawRate (any double: 0,
 *                    negative, NaN, infinity, or simply another rate than
 *                    the one set); the clock keeps the real rate.
 *   rawBufferSize    getBufferSize answers rawBufferMin, rawBufferMax,
 *                    rawBufferPreferred, rawBufferGranularity.
 *   failGarbage      a call failing through fail[] first fills every
 *                    out-parameter it was given with the byte garbageByte
 *                    (getChannels, getLatencies, getBufferSize,
 *                    getSampleRate, getClockSources (the first record and
 *                    the count), getSamplePosition, getChannelInfo (all
 *                    but channel and isInput, the name's first 32 bytes),
 *                    createBuffers (both buffer pointers of every
 *                    descriptor, when the count is plausible as for the
 *                    journal)); a failing init's text is initError anyway.
 *   driverNameBytes  getDriverName writes this many bytes (1 ..
 *                    KRSIM_MAX_DRIVER_NAME_BYTES; 0: the standard 32):
 *                    driverName's 32 bytes, then '~' up to the count, no
 *                    terminator added. The limit, 156, runs to the end of
 *                    the error text that follows the name in the host's
 *                    driver-information record (32 + 124 bytes), the bytes
 *                    an overlong name overwrites first; it never reaches
 *                    the record's sysRef pointer.
 *   channelNameBytes getChannelInfo writes this many name bytes (1 ..
 *                    KRSIM_MAX_CHANNEL_NAME_BYTES; 0: the standard 32): the
 *                    channel's 32, then '~' up to the count, unterminated.
 *                    The limit, 512, is what krasio's channel record
 *                    reserves for the name (a host with a standard 32-byte
 *                    record must not use this).
 *   nullTimeRecord   switches call bufferSwitchTimeInfo with a null record.
 *   switchesInStart  start() makes this many switches (0 ..
 *                    KRSIM_MAX_START_SWITCHES, halves 0, 1, 0 ...) on the
 *                    host's own thread, before it starts the clock and
 *                    returns; the thread counts as a switch thread meanwhile.
 *   throwCalls       bit c (1 << KrSimCall): call c throws after its journal
 *                    line, hang and delay: a std::runtime_error("krsim:
 *                    scripted exception") with throwKind KRSIM_THROW_STD,
 *                    the int 42 with KRSIM_THROW_INT; with KRSIM_THROW_MSVC
 *                    it raises the structured exception 0xE06D7363 as an
 *                    MSVC-built driver's throw does, with KRSIM_THROW_ACCESS
 *                    it writes to an unmapped address (access violation,
 *                    0xC0000005). KRSIM_THROW_HANDLED throws and catches a
 *                    C++ exception and raises and handles 0xE06D7363 in a
 *                    frame-based handler of its own, then does its work. On a switch thread
 *                    (outputReady, getSamplePosition inside a switch) the
 *                    exception goes into the host's switch callback.
 *
 * Time stamps (profile fields after throwKind; all off when zero; no
 * registry values). Switch numbers N as for the stream faults.
 *   timeInvalidEvery K  every switch with N mod K = K - 1 carries no valid
 *                       time: its record's flags hold kSampleRateValid only
 *                       (system time and position are still written), and
 *                       getSamplePosition called inside it fails with
 *                       ASE_NotPresent.
 *   idealTime           a perfect clock: the system time of a switch is the
 *                       time of the last start (or createBuffers) plus the
 *                       block's position / rate, not the performance counter
 *                       at the switch (for stepped clocks, whose switches
 *                       come at no pace).
 *   timePauseSwitch N, timePauseMs M
 *                       from switch N on, the system time is M ms later:
 *                       the driver's clock paused that long while its
 *                       position ran on without a gap (a bridge that counts
 *                       its callbacks and was skipped). With
 *                       timePauseCount C > 0 only switches N .. N + C - 1
 *                       are late: a clock held up that catches up.
 *   timeJitterUs J      switch N's system time is J microseconds later for
 *                       odd N, earlier for even N.
 * A paced clock that stalls (stallAfter, stallResumeMs) shows the same to
 * the host in real time: its system time jumps, its position does not.
 *
 * KrSimStep flags for hostile switches:
 *   KRSIM_STEP_STALE      also without buffers (after disposeBuffers), once
 *                         createBuffers has succeeded on the object: the
 *                         switches call the host callbacks copied at the
 *                         last createBuffers, fill nothing, record nothing,
 *                         advance no position. Implies KRSIM_STEP_ANYTIME.
 *   KRSIM_STEP_TWO_THREADS two driver threads, started together, make the
 *                         request at the same time: one with `index`, one
 *                         with `index XOR 1` (each alternating with
 *                         KRSIM_STEP_ALTERNATE); only the first fills its
 *                         halves. Made whether the driver runs or not;
 *                         returns the switches made by both (2 x count).
 */
#ifndef KRSIM_H
#define KRSIM_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KRSIM_CLASS_COUNT 8

/* Value names of the registry profile (see above). */
#define KRSIM_REG_CLOCK L"Clock"
#define KRSIM_REG_INPUTS L"Inputs"
#define KRSIM_REG_RATES L"Rates"
#define KRSIM_REG_INITIAL_RATE L"InitialRate"
#define KRSIM_REG_BUFFER_SIZE L"BufferSize"
#define KRSIM_REG_SAMPLE_TYPE L"SampleType"
#define KRSIM_REG_TONES L"Tones"
#define KRSIM_REG_HANG L"Hang"
#define KRSIM_REG_POSITION_FAULT L"PositionFault"
#define KRSIM_REG_REQUEST_SWITCH L"RequestSwitch"
#define KRSIM_REG_REQUESTS L"Requests"
#define KRSIM_REG_REQUEST_THREAD L"RequestThread"
#define KRSIM_REG_STALL_AFTER L"StallAfter"
#define KRSIM_REG_STALL_RESUME_MS L"StallResumeMs"
#define KRSIM_REG_DELAY L"Delay"
#define KRSIM_REG_RESIZE L"Resize"
#define KRSIM_REG_BANNER L"Banner"
#define KRSIM_REG_CHANNEL_TONES L"ChannelTones"
#define KRSIM_REG_CHANNEL_TYPES L"ChannelTypes"
/* Base frequency of ChannelTones "on", in Hz: input c carries base * (c + 1). */
#define KRSIM_CHANNEL_TONE_BASE 100.0
#define KRSIM_MAX_CHANNELS 256 /* per direction */
#define KRSIM_MAX_RATES 16
#define KRSIM_NAME_BYTES 32  /* driver and channel names, as a driver writes them */
#define KRSIM_ERROR_BYTES 124

/* The driver calls, in the order of the driver interface. Indexes of
   KrSimProfile.fail / .hang and of KrSimCallCount(). */
enum KrSimCall {
    KRSIM_CALL_INIT = 0,
    KRSIM_CALL_GET_DRIVER_NAME,
    KRSIM_CALL_GET_DRIVER_VERSION,
    KRSIM_CALL_GET_ERROR_MESSAGE,
    KRSIM_CALL_START,
    KRSIM_CALL_STOP,
    KRSIM_CALL_GET_CHANNELS,
    KRSIM_CALL_GET_LATENCIES,
    KRSIM_CALL_GET_BUFFER_SIZE,
    KRSIM_CALL_CAN_SAMPLE_RATE,
    KRSIM_CALL_GET_SAMPLE_RATE,
    KRSIM_CALL_SET_SAMPLE_RATE,
    KRSIM_CALL_GET_CLOCK_SOURCES,
    KRSIM_CALL_SET_CLOCK_SOURCE,
    KRSIM_CALL_GET_SAMPLE_POSITION,
    KRSIM_CALL_GET_CHANNEL_INFO,
    KRSIM_CALL_CREATE_BUFFERS,
    KRSIM_CALL_DISPOSE_BUFFERS,
    KRSIM_CALL_CONTROL_PANEL,
    KRSIM_CALL_FUTURE,
    KRSIM_CALL_OUTPUT_READY,
    KRSIM_CALL_COUNT
};

/* Clock modes (KrSimProfile.clockMode). */
#define KRSIM_CLOCK_STEPPED 0
#define KRSIM_CLOCK_PACED 1
#define KRSIM_CLOCK_FREE 2

/* Which host callback a switch calls (KrSimProfile.switchCall). */
#define KRSIM_SWITCH_TIME_INFO 0
#define KRSIM_SWITCH_PLAIN 1
#define KRSIM_SWITCH_ASK 2

/* Signal kinds (KrSimSignal.kind). */
#define KRSIM_SIGNAL_SILENCE 0
#define KRSIM_SIGNAL_SINE 1
#define KRSIM_SIGNAL_RAMP 2
#define KRSIM_SIGNAL_BYTES 3

/* KrSimStep flags. */
#define KRSIM_STEP_ALTERNATE 1u
#define KRSIM_STEP_ANYTIME 2u
#define KRSIM_STEP_STALE 4u
#define KRSIM_STEP_TWO_THREADS 8u

/* Hostile answers (see above). */
#define KRSIM_MAX_DRIVER_NAME_BYTES 156
#define KRSIM_MAX_CHANNEL_NAME_BYTES 512
#define KRSIM_MAX_START_SWITCHES 16
#define KRSIM_THROW_STD 0
#define KRSIM_THROW_INT 1
#define KRSIM_THROW_MSVC 2    /* RaiseException(0xE06D7363): an MSVC-built driver's C++ exception */
#define KRSIM_THROW_ACCESS 3  /* an access violation (a write to an unmapped address) */
#define KRSIM_THROW_HANDLED 4 /* throws and catches, raises and handles its own; then answers as usual */
/* throwCalls bits beyond the calls: the class factory's CreateInstance
   throws (no object is made); the final Release throws once the object is
   destroyed. */
#define KRSIM_THROW_CREATE (1ul << 30)
#define KRSIM_THROW_RELEASE (1ul << 31)

/* Sample-position faults (KrSimProfile.positionFault). */
#define KRSIM_POSITION_NONE 0
#define KRSIM_POSITION_SHIFT 1
#define KRSIM_POSITION_ADVANCE 2
#define KRSIM_POSITION_REPEAT 3

#define KRSIM_MAX_DELAY_MS 600000 /* ten minutes */
#define KRSIM_PATTERN_BYTES 128
#define KRSIM_MAX_QUESTIONS 8
#define KRSIM_MAX_HISTORY 256
#define KRSIM_BANNER_BYTES 64

/* What the generator writes into one input channel (formulas above). */
typedef struct KrSimSignal {
    long kind;           /* KRSIM_SIGNAL_* */
    long patternLength;  /* BYTES: 1 .. KRSIM_PATTERN_BYTES bytes of pattern used */
    double frequency;    /* SINE: Hz */
    double amplitude;    /* SINE: peak; above 1 the integer types clamp */
    double phase;        /* SINE: radians at position 0 */
    double start;        /* RAMP: v at position 0 */
    double step;         /* RAMP: increase of v per sample */
    unsigned char pattern[KRSIM_PATTERN_BYTES];  /* BYTES */
} KrSimSignal;

/* One asioMessage(selector, value, null, null) the driver asks the host. */
typedef struct KrSimQuestion {
    long selector;
    long value;
} KrSimQuestion;

typedef struct KrSimChannel {
    long type;                    /* sample type code (18 = 32-bit integer LSB) */
    long group;                   /* channel group */
    char name[KRSIM_NAME_BYTES];  /* copied as is: all 32 bytes, terminated or not */
} KrSimChannel;

/* What the objects of one class report and do. Set with KrSimSetProfile;
   start from KrSimDefaultProfile or KrSimGetProfile.
   A live object reads its class's profile anew on every call, so changing
   the profile also changes live objects (e.g. make getChannelInfo fail
   after buffers exist). Object state is not part of the profile: the
   current sample rate (initialRate when the object is created, then what
   setSampleRate sets), the buffers, the callbacks and the running flag.
   Of the capture fields, createBuffers reads nullHalfChannel, nullHalfMask,
   historyBlocks and the ASK decision once; every switch reads the signals,
   switchCall and timeCodeValid; the clock reads clockMode and freeRunLimit
   on every turn. */
typedef struct KrSimProfile {
    unsigned long structSize;  /* sizeof(KrSimProfile); filled by the DLL, checked on set */

    char driverName[KRSIM_NAME_BYTES];  /* getDriverName writes all 32 bytes */
    long driverVersion;                 /* getDriverVersion */

    long inputCount;   /* 0 .. KRSIM_MAX_CHANNELS */
    long outputCount;  /* 0 .. KRSIM_MAX_CHANNELS */
    KrSimChannel inputs[KRSIM_MAX_CHANNELS];
    KrSimChannel outputs[KRSIM_MAX_CHANNELS];

    long rateCount;                 /* 0 .. KRSIM_MAX_RATES */
    double rates[KRSIM_MAX_RATES];  /* the only rates canSampleRate / setSampleRate accept */
    double initialRate;             /* getSampleRate before any setSampleRate */

    /* getBufferSize. createBuffers accepts sizes from bufferMin to bufferMax
       that are: powers of two for granularity -1; bufferMin plus a multiple
       of the granularity for granularity > 0; only bufferPreferred for 0. */
    long bufferMin;
    long bufferMax;
    long bufferPreferred;
    long bufferGranularity;

    long inputLatency;   /* getLatencies */
    long outputLatency;

    long outputReadySupported;  /* non-zero: outputReady returns 0, else ASE_NotPresent */

    /* Faults, indexed by KrSimCall. A non-zero fail[c] makes call c return
       that code without touching its out-parameters or the object's state.
       For init any non-zero value makes init return 0 (failure); afterwards
       getErrorMessage writes initError (all 124 bytes, terminated or not).
       getDriverName, getDriverVersion and getErrorMessage return no error
       code and ignore fail[]. */
    long fail[KRSIM_CALL_COUNT];
    char initError[KRSIM_ERROR_BYTES];

    /* Hangs: a non-zero hang[c] makes call c wait on the hang gate first. */
    long hang[KRSIM_CALL_COUNT];
    long hangOnCreate;   /* IClassFactory::CreateInstance waits on the gate first */
    long createResult;   /* HRESULT; non-zero: CreateInstance returns it, no object */

    /* Capture (see Capture above). */
    long clockMode;       /* KRSIM_CLOCK_*; default KRSIM_CLOCK_STEPPED */
    long freeRunLimit;    /* KRSIM_CLOCK_FREE: switches per start, 0 = no limit */
    long switchCall;      /* KRSIM_SWITCH_*; default KRSIM_SWITCH_TIME_INFO */
    long timeCodeValid;   /* non-zero: time records carry a valid time code */
    long nullHalfChannel; /* input channel whose halves are handed out null; -1 (default): none */
    long nullHalfMask;    /* bit 0: half 0, bit 1: half 1 */
    long historyBlocks;   /* 0 .. KRSIM_MAX_HISTORY blocks kept per input channel */
    long createQuestionCount;  /* 0 .. KRSIM_MAX_QUESTIONS, asked in createBuffers */
    KrSimQuestion createQuestions[KRSIM_MAX_QUESTIONS];
    long startQuestionCount;   /* 0 .. KRSIM_MAX_QUESTIONS, asked in start */
    KrSimQuestion startQuestions[KRSIM_MAX_QUESTIONS];
    KrSimSignal signals[KRSIM_MAX_CHANNELS];  /* per input channel */

    /* Stream faults (see Stream faults above); zero: off. Read on every
       switch; the stall fields on every turn of the clock. */
    long positionFault;        /* KRSIM_POSITION_* */
    long positionFaultSwitch;  /* N, >= 0 */
    long positionFrames;       /* F */
    long positionInvalid;      /* non-zero: kSamplePositionValid clear */
    long requestSwitch;        /* N, >= 0 */
    long requestCount;         /* 0 .. KRSIM_MAX_QUESTIONS */
    KrSimQuestion requests[KRSIM_MAX_QUESTIONS];
    double rateChange;         /* non-zero: sampleRateDidChange(rateChange) at switch N */
    long requestFromThread;    /* non-zero: sent from a plain thread */
    long stallAfter;           /* 0 .. 0x7FFFFFFF */
    long stallResumeMs;        /* 0 .. KRSIM_MAX_DELAY_MS */
    /* Slow calls, in ms (0 .. KRSIM_MAX_DELAY_MS). */
    long delayMs[KRSIM_CALL_COUNT];
    long delayCreateMs;
    long delayReleaseMs;

    /* Hostile answers (see Hostile answers above); zero: off. */
    long rawChannels;
    long rawInputCount;
    long rawOutputCount;
    long rawSampleRate;
    double rawRate;
    long rawBufferSize;
    long rawBufferMin;
    long rawBufferMax;
    long rawBufferPreferred;
    long rawBufferGranularity;
    long failGarbage;
    long garbageByte;        /* 0 .. 255 */
    long driverNameBytes;    /* 0, or 1 .. KRSIM_MAX_DRIVER_NAME_BYTES */
    long channelNameBytes;   /* 0, or 1 .. KRSIM_MAX_CHANNEL_NAME_BYTES */
    long nullTimeRecord;
    long switchesInStart;    /* 0 .. KRSIM_MAX_START_SWITCHES */
    unsigned long throwCalls;
    long throwKind;          /* KRSIM_THROW_* */

    /* Time stamps (see Time stamps above); zero: off. Read on every switch. */
    long timeInvalidEvery;   /* K >= 0 */
    long idealTime;
    long timePauseSwitch;    /* N >= 0 */
    long timePauseMs;        /* 0 .. KRSIM_MAX_DELAY_MS */
    long timeJitterUs;       /* 0 .. 1000000 */
    long timePauseCount;     /* >= 0; 0: the pause lasts */
    /* non-zero: a scripted kAsioBufferSizeChange request with value V
       (0 < V < the buffer size) also changes the period: from then on each
       switch fills only the first V frames of its halves (the rest keep
       what they held) and the position advances by V, as a bridge whose
       server's period changed under it. Until the next start. */
    long resizeOnRequest;
    /* Not empty: the class factory writes this line (and a newline) to the
       process's standard output each time it creates an object, as some
       drivers do when they load. */
    char banner[KRSIM_BANNER_BYTES];
    /* Lazy stop (zero: off). stop() and disposeBuffers() tell the clock to
       end and return at once, without waiting for a switch in progress: the
       host's switch callback may still be running when they return. The
       halves disposeBuffers lets go stay allocated until the clock thread has
       ended (the next createBuffers, start or the object's destruction waits
       for it). */
    long lazyStop;
    /* The driver's floating-point state (zero: off). Non-zero: the SSE
       control and status word (MXCSR) every switch thread loads before it
       calls the host's switch callback, as a driver built with other
       settings runs (e.g. 0x1900: invalid operation, division by zero and
       overflow unmasked, as some compilers' runtimes set it; 0x7F80:
       rounding toward zero; 0x9FC0: denormals flushed and read as zero).
       At most 0xFFFF (a word with reserved bits set is refused).
       The thread's own word comes back after the callback; a callback that
       left other control bits behind (bits 6-15; the status flags are the
       callback's to raise) is counted (KrSimClockInfo.floatStateChanged). */
    unsigned long switchFloatState;
} KrSimProfile;

/* The state of a class's driver object (KrSimClock). */
typedef struct KrSimClockInfo {
    long running;               /* started and not stopped */
    long frames;                /* size of the created buffers; 0 without buffers */
    double sampleRate;          /* the object's current rate */
    long long switches;         /* switches since the last start, steps and bad indexes included */
    long long blockPosition;    /* sample position of the latest switch's block */
    long long position;         /* frames generated since the last start */
    long lastIndex;             /* index of the latest switch; -1 before the first */
    long outputReadyInSwitch;   /* outputReady calls made inside switches since the last start */
    long requestsSent;          /* scripted asioMessage and sampleRateDidChange calls since the last start */
    long lastRequestAnswer;     /* the host's answer to the latest scripted asioMessage; 0 before one */
    long stalled;               /* 1 while the clock is stalled (see Clock stall) */
    long floatStateChanged;     /* switches since the last start whose callback returned with
                                   another MXCSR than switchFloatState (see the profile) */
} KrSimClockInfo;

/* One block of the history (KrSimHistory). */
typedef struct KrSimBlock {
    long long serial;    /* the switch's number since start, 0 for the first */
    long long position;  /* sample position of its first frame */
    long index;          /* half it filled */
    long bytes;          /* bytes of this channel's block */
} KrSimBlock;

/* Control functions exported by krasio_sim.dll (names as in KRSIM_FN_*). */
typedef int (WINAPI* KrSimDefaultProfileFn)(const GUID* clsid, KrSimProfile* profile); /* 1, or 0 for an unknown class */
typedef int (WINAPI* KrSimSetProfileFn)(const GUID* clsid, const KrSimProfile* profile); /* 1, or 0: unknown class, wrong structSize, counts out of range */
typedef int (WINAPI* KrSimGetProfileFn)(const GUID* clsid, KrSimProfile* profile);      /* 1, or 0 for an unknown class */
/* All profiles to defaults, journal and call counts cleared, waiting hangs
   let go and the hang gate closed. Live objects stay alive. */
typedef void (WINAPI* KrSimResetFn)(void);
/* For tests that redirect HKLM: every profile to its code defaults with the
   registry values laid over, read now, as a process starts out. */
typedef void (WINAPI* KrSimReloadRegistryFn)(void);
typedef void (WINAPI* KrSimReleaseHangsFn)(void);
typedef long (WINAPI* KrSimHungCallsFn)(void);  /* calls and creations waiting on the gate now */
/* Copies the journal text into buf (at most size - 1 bytes, always
   terminated when size > 0) and returns its full length in bytes, without
   the terminator. buf may be null when size is 0. */
typedef int (WINAPI* KrSimJournalFn)(char* buf, int size);
typedef void (WINAPI* KrSimClearJournalFn)(void);
typedef long (WINAPI* KrSimLiveObjectsFn)(void);      /* driver objects created and not yet destroyed */
typedef long (WINAPI* KrSimCallCountFn)(int call);    /* calls of one KrSimCall since the last reset */
typedef int (WINAPI* KrSimClassCountFn)(void);        /* KRSIM_CLASS_COUNT */
typedef int (WINAPI* KrSimClassIdFn)(int index, GUID* clsid);  /* 1, or 0 for a bad index */
/* Switches on request (see Capture): the number made, or -1 when refused. */
typedef long (WINAPI* KrSimStepFn)(const GUID* clsid, long index, long count, unsigned long flags);
/* 1 with *info filled, or 0 when the class has no live object. */
typedef int (WINAPI* KrSimClockFn)(const GUID* clsid, KrSimClockInfo* info);
/* Generated bytes of an earlier switch (see History): byte count or -1. */
typedef long (WINAPI* KrSimHistoryFn)(const GUID* clsid, long channel, long back, KrSimBlock* block, void* buf,
                                      long size);

#define KRSIM_FN_DEFAULT_PROFILE "KrSimDefaultProfile"
#define KRSIM_FN_SET_PROFILE "KrSimSetProfile"
#define KRSIM_FN_GET_PROFILE "KrSimGetProfile"
#define KRSIM_FN_RESET "KrSimReset"
#define KRSIM_FN_RELEASE_HANGS "KrSimReleaseHangs"
#define KRSIM_FN_HUNG_CALLS "KrSimHungCalls"
#define KRSIM_FN_JOURNAL "KrSimJournal"
#define KRSIM_FN_CLEAR_JOURNAL "KrSimClearJournal"
#define KRSIM_FN_LIVE_OBJECTS "KrSimLiveObjects"
#define KRSIM_FN_CALL_COUNT "KrSimCallCount"
#define KRSIM_FN_CLASS_COUNT "KrSimClassCount"
#define KRSIM_FN_CLASS_ID "KrSimClassId"
#define KRSIM_FN_STEP "KrSimStep"
#define KRSIM_FN_CLOCK "KrSimClock"
#define KRSIM_FN_HISTORY "KrSimHistory"
#define KRSIM_FN_RELOAD_REGISTRY "KrSimReloadRegistry"

#ifdef KRSIM_BUILD
int WINAPI KrSimDefaultProfile(const GUID* clsid, KrSimProfile* profile);
int WINAPI KrSimSetProfile(const GUID* clsid, const KrSimProfile* profile);
int WINAPI KrSimGetProfile(const GUID* clsid, KrSimProfile* profile);
void WINAPI KrSimReset(void);
void WINAPI KrSimReleaseHangs(void);
long WINAPI KrSimHungCalls(void);
int WINAPI KrSimJournal(char* buf, int size);
void WINAPI KrSimClearJournal(void);
long WINAPI KrSimLiveObjects(void);
long WINAPI KrSimCallCount(int call);
int WINAPI KrSimClassCount(void);
int WINAPI KrSimClassId(int index, GUID* clsid);
long WINAPI KrSimStep(const GUID* clsid, long index, long count, unsigned long flags);
int WINAPI KrSimClock(const GUID* clsid, KrSimClockInfo* info);
long WINAPI KrSimHistory(const GUID* clsid, long channel, long back, KrSimBlock* block, void* buf, long size);
void WINAPI KrSimReloadRegistry(void);
#endif

/* The class table, shared by the DLL and its users. index 0 .. 7. */
static inline GUID KrSimClassGuid(int index) {
    GUID id = {0x5C1F8E20, 0x7A3B, 0x4D6E, {0x9B, 0x41, 0x0E, 0x2D, 0x6A, 0x8C, 0x3F, 0x01}};
    id.Data4[7] = (unsigned char)(index + 1);
    return id;
}
/* Registry text form, e.g. L"{5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F01}". */
static inline const wchar_t* KrSimClassIdText(int index) {
    static const wchar_t* const texts[KRSIM_CLASS_COUNT] = {
        L"{5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F01}", L"{5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F02}",
        L"{5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F03}", L"{5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F04}",
        L"{5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F05}", L"{5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F06}",
        L"{5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F07}", L"{5C1F8E20-7A3B-4D6E-9B41-0E2D6A8C3F08}"};
    return index >= 0 && index < KRSIM_CLASS_COUNT ? texts[index] : 0;
}
/* Registry key name under HKLM\Software\ASIO, also the Description value
   and the default driver name. */
static inline const wchar_t* KrSimClassName(int index) {
    static const wchar_t* const names[KRSIM_CLASS_COUNT] = {
        L"KrAsio Simulator",   L"KrAsio Simulator 2", L"KrAsio Simulator 3", L"KrAsio Simulator 4",
        L"KrAsio Simulator 5", L"KrAsio Simulator 6", L"KrAsio Simulator 7", L"KrAsio Simulator 8"};
    return index >= 0 && index < KRSIM_CLASS_COUNT ? names[index] : 0;
}

/* The control functions of the registered module. */
typedef struct KrSimApi {
    HMODULE module;
    KrSimDefaultProfileFn DefaultProfile;
    KrSimSetProfileFn SetProfile;
    KrSimGetProfileFn GetProfile;
    KrSimResetFn Reset;
    KrSimReleaseHangsFn ReleaseHangs;
    KrSimHungCallsFn HungCalls;
    KrSimJournalFn Journal;
    KrSimClearJournalFn ClearJournal;
    KrSimLiveObjectsFn LiveObjects;
    KrSimCallCountFn CallCount;
    KrSimClassCountFn ClassCount;
    KrSimClassIdFn ClassId;
    KrSimStepFn Step;
    KrSimClockFn Clock;
    KrSimHistoryFn History;
    KrSimReloadRegistryFn ReloadRegistry;
} KrSimApi;

/* Path registered for class 0 (what COM loads), into path[0 .. size). */
static inline int KrSimRegisteredPath(wchar_t* path, DWORD size) {
    wchar_t keyName[80] = L"CLSID\\";
    HKEY key = 0;
    DWORD type = 0;
    DWORD bytes;
    LONG result;
    if (size < 2) return 0;
    bytes = (size - 1) * (DWORD)sizeof(wchar_t); /* room for a terminator */
    lstrcatW(keyName, KrSimClassIdText(0));
    lstrcatW(keyName, L"\\InprocServer32");
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    result = RegQueryValueExW(key, 0, 0, &type, (BYTE*)path, &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return 0;
    path[bytes / sizeof(wchar_t)] = 0;
    return 1;
}

/* Loads the registered module and resolves every control function.
   Returns 1 when all were found; on failure the struct is zeroed. */
static inline int KrSimLoadApi(KrSimApi* api) {
    wchar_t path[MAX_PATH + 1];
    int ok = 1;
    ZeroMemory(api, sizeof(*api));
    if (!KrSimRegisteredPath(path, MAX_PATH + 1)) return 0;
    api->module = LoadLibraryW(path);
    if (!api->module) return 0;
/* Through void (*)(void), which converts to any function pointer type. */
#define KRSIM_GET_(field, type, name)                                             \
    api->field = (type)(void (*)(void))GetProcAddress(api->module, name); \
    if (!api->field) ok = 0
    KRSIM_GET_(DefaultProfile, KrSimDefaultProfileFn, KRSIM_FN_DEFAULT_PROFILE);
    KRSIM_GET_(SetProfile, KrSimSetProfileFn, KRSIM_FN_SET_PROFILE);
    KRSIM_GET_(GetProfile, KrSimGetProfileFn, KRSIM_FN_GET_PROFILE);
    KRSIM_GET_(Reset, KrSimResetFn, KRSIM_FN_RESET);
    KRSIM_GET_(ReleaseHangs, KrSimReleaseHangsFn, KRSIM_FN_RELEASE_HANGS);
    KRSIM_GET_(HungCalls, KrSimHungCallsFn, KRSIM_FN_HUNG_CALLS);
    KRSIM_GET_(Journal, KrSimJournalFn, KRSIM_FN_JOURNAL);
    KRSIM_GET_(ClearJournal, KrSimClearJournalFn, KRSIM_FN_CLEAR_JOURNAL);
    KRSIM_GET_(LiveObjects, KrSimLiveObjectsFn, KRSIM_FN_LIVE_OBJECTS);
    KRSIM_GET_(CallCount, KrSimCallCountFn, KRSIM_FN_CALL_COUNT);
    KRSIM_GET_(ClassCount, KrSimClassCountFn, KRSIM_FN_CLASS_COUNT);
    KRSIM_GET_(ClassId, KrSimClassIdFn, KRSIM_FN_CLASS_ID);
    KRSIM_GET_(Step, KrSimStepFn, KRSIM_FN_STEP);
    KRSIM_GET_(Clock, KrSimClockFn, KRSIM_FN_CLOCK);
    KRSIM_GET_(History, KrSimHistoryFn, KRSIM_FN_HISTORY);
    KRSIM_GET_(ReloadRegistry, KrSimReloadRegistryFn, KRSIM_FN_RELOAD_REGISTRY);
#undef KRSIM_GET_
    if (!ok) {
        FreeLibrary(api->module);
        ZeroMemory(api, sizeof(*api));
    }
    return ok;
}

/* Drops the reference KrSimLoadApi took on the module. */
static inline void KrSimUnloadApi(KrSimApi* api) {
    if (api->module) FreeLibrary(api->module);
    ZeroMemory(api, sizeof(*api));
}

#ifdef __cplusplus
}
#endif

#endif /* KRSIM_H */
