{ Bindings of krasio.dll's C interface (krasio_c.h) for Free Pascal and
  Delphi, imported straight from the DLL (no import library).
  Open devices on the thread that created the instance: krasio opens them in
  that thread's COM apartment. The callbacks run on the library's threads
  (the data callback on the driver's real-time thread): keep them to plain
  memory work, without the RTL's strings, files or exceptions. }
unit krasio;

{$ifdef FPC}{$mode objfpc}{$endif}

interface

const
  KRASIO_LOG_INFO = 0;
  KRASIO_LOG_WARNING = 1;
  KRASIO_LOG_ERROR = 2;
  KRASIO_NAME_CHARS = 512;
  KRASIO_MAX_FREQUENCIES = 16;
  KRASIO_MAX_CHANNELS = 128;
  krasiodll = 'krasio.dll';

type
  TKrasioDeviceInfo = packed record
    id: TGUID;
    name: array[0..KRASIO_NAME_CHARS - 1] of WideChar;
  end;
  PKrasioDeviceInfo = ^TKrasioDeviceInfo;

  TKrasioChannelInfo = packed record
    name: array[0..KRASIO_NAME_CHARS - 1] of WideChar;
    index: LongInt; { the channel number krasio_init takes }
  end;

  TKrasioDeviceInfoEx = packed record
    device: TKrasioDeviceInfo;
    frequencyCount: LongWord;
    frequencies: array[0..KRASIO_MAX_FREQUENCIES - 1] of LongWord;
    channelCount: LongWord;
    channels: array[0..KRASIO_MAX_CHANNELS - 1] of TKrasioChannelInfo;
  end;
  PKrasioDeviceInfoEx = ^TKrasioDeviceInfoEx;

  PKrasioInstance = type Pointer;
  TKrasioLogUserCallback = procedure(message: PWideChar; level: LongInt; user: Pointer); cdecl;
  TKrasioDataCallback = procedure(block: PByte; frames: LongInt; user: Pointer); cdecl;

function krasio_version: PAnsiChar; cdecl; external krasiodll;
function krasio_create_with_log(log: TKrasioLogUserCallback; user: Pointer): PKrasioInstance; cdecl; external krasiodll;
procedure krasio_destroy(handle: PKrasioInstance); cdecl; external krasiodll;
function krasio_enumerate_devices(handle: PKrasioInstance; devices: PKrasioDeviceInfo; maxDevices: LongInt;
  allowAsio4All: LongInt): LongInt; cdecl; external krasiodll;
function krasio_get_device_data(handle: PKrasioInstance; info: PKrasioDeviceInfoEx; timeoutMs: LongWord): LongInt;
  cdecl; external krasiodll;
function krasio_load_device_by_name(handle: PKrasioInstance; name: PWideChar): LongInt; cdecl; external krasiodll;
function krasio_release_device(handle: PKrasioInstance): LongInt; cdecl; external krasiodll;
function krasio_init(handle: PKrasioInstance; leftChannel, rightChannel: LongInt; frequency: PLongWord;
  bytesPerBlock: PLongInt): LongInt; cdecl; external krasiodll;
function krasio_set_callback(handle: PKrasioInstance; callback: TKrasioDataCallback; userData: Pointer): LongInt;
  cdecl; external krasiodll;
function krasio_start_capture(handle: PKrasioInstance): LongInt; cdecl; external krasiodll;
function krasio_stop_capture(handle: PKrasioInstance): LongInt; cdecl; external krasiodll;

implementation

end.
