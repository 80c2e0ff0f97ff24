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
 * DllUnregisterServer deletes those keys (HKCR\CLSID\{clsid} with its
 * subkeys, and HKLM\Software\ASIO\<name>) and nothing else.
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
 *   hang <call>                         the call waits on the hang gate
 *   resume <call>                       ... and was let go
 * The call line is written when the call arrives, before any hang, fault or
 * work. COM itself may add IUnknown calls around creation (Wine's
 * CoCreateInstance queries the new object once and releases its own
 * reference). Future versions record a call made on the simulator's own
 * clock thread (outputReady, getSamplePosition inside a buffer switch) in
 * KrSimCallCount only, never in the journal, so that no buffer switch waits
 * on the journal's lock.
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
 */
#ifndef KRSIM_H
#define KRSIM_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KRSIM_CLASS_COUNT 8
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
   setSampleRate sets), the buffers, the callbacks and the running flag. */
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
} KrSimProfile;

/* Control functions exported by krasio_sim.dll (names as in KRSIM_FN_*). */
typedef int (WINAPI* KrSimDefaultProfileFn)(const GUID* clsid, KrSimProfile* profile); /* 1, or 0 for an unknown class */
typedef int (WINAPI* KrSimSetProfileFn)(const GUID* clsid, const KrSimProfile* profile); /* 1, or 0: unknown class, wrong structSize, counts out of range */
typedef int (WINAPI* KrSimGetProfileFn)(const GUID* clsid, KrSimProfile* profile);      /* 1, or 0 for an unknown class */
/* All profiles to defaults, journal and call counts cleared, waiting hangs
   let go and the hang gate closed. Live objects stay alive. */
typedef void (WINAPI* KrSimResetFn)(void);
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
