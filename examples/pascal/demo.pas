{ A small krasio host in Free Pascal: lists the ASIO devices, probes one,
  records one second of stereo from its first two inputs and prints the
  frequency of each channel's tone.
    demo.exe [DEVICE NAME]     (default "KrAsio Simulator", the demo driver) }
program demo;

{$mode objfpc}{$H+}

uses
  windows, krasio;

const
  CapacityFrames = 4 * 96000; { room for well over a second }

var
  take: array[0..2 * CapacityFrames - 1] of SmallInt;
  takeFrames: LongInt = 0;
  errorLines: LongInt = 0;

{ The driver's real-time thread: copy the block and return. }
procedure OnBlock(block: PByte; frames: LongInt; user: Pointer); cdecl;
var
  n: LongInt;
begin
  n := frames;
  if n > CapacityFrames - takeFrames then n := CapacityFrames - takeFrames;
  Move(block^, take[2 * takeFrames], n * 2 * SizeOf(SmallInt));
  takeFrames := takeFrames + n;
end;

{ Any of the library's threads: only counted here. }
procedure OnLog(message: PWideChar; level: LongInt; user: Pointer); cdecl;
begin
  if level = KRASIO_LOG_ERROR then InterlockedIncrement(PLongInt(user)^);
end;

{ Upward zero crossings per second: the frequency of a clean tone. }
function ToneHz(channel: Integer; rate: LongWord): Double;
var
  i, crossings: LongInt;
begin
  crossings := 0;
  for i := 1 to takeFrames - 1 do
    if (take[2 * (i - 1) + channel] < 0) and (take[2 * i + channel] >= 0) then Inc(crossings);
  if takeFrames > 0 then ToneHz := crossings * rate / takeFrames else ToneHz := 0;
end;

var
  asio: PKrasioInstance;
  devices: array[0..31] of TKrasioDeviceInfo;
  info: PKrasioDeviceInfoEx;
  name: UnicodeString;
  rate: LongWord;
  bytesPerBlock, count, i, status: LongInt;
begin
  status := 1;
  if ParamCount > 0 then name := UnicodeString(ParamStr(1)) else name := 'KrAsio Simulator';
  WriteLn('krasio ', krasio_version);
  asio := krasio_create_with_log(@OnLog, @errorLines);
  if asio = nil then Halt(1);

  count := krasio_enumerate_devices(asio, @devices[0], Length(devices), 0);
  for i := 0 to count - 1 do
    WriteLn('device ', i, ': ', UTF8Encode(UnicodeString(PWideChar(@devices[i].name[0]))));

  New(info); { about 130 KB: on the heap, zeroed }
  FillChar(info^, SizeOf(info^), 0);
  Move(PUnicodeChar(name)^, info^.device.name[0], Length(name) * SizeOf(WideChar));
  if krasio_get_device_data(asio, info, 5000) = 0 then
  begin
    Write('rates:');
    for i := 0 to LongInt(info^.frequencyCount) - 1 do Write(' ', info^.frequencies[i]);
    WriteLn;
    Write('inputs:');
    for i := 0 to LongInt(info^.channelCount) - 1 do
      Write(' ', info^.channels[i].index, ' ''', UTF8Encode(UnicodeString(PWideChar(@info^.channels[i].name[0]))), '''');
    WriteLn;
    rate := 48000;
    if (info^.channelCount >= 2) and (krasio_load_device_by_name(asio, PWideChar(name)) = 1) and
       (krasio_init(asio, info^.channels[0].index, info^.channels[1].index, @rate, @bytesPerBlock) = 1) then
    begin
      krasio_set_callback(asio, @OnBlock, nil); { after init, which clears it }
      if krasio_start_capture(asio) = 1 then
      begin
        Sleep(1000);
        krasio_stop_capture(asio); { no block arrives after it returns }
        WriteLn('captured ', takeFrames, ' frames at ', rate, ' Hz: left ', ToneHz(0, rate):0:0, ' Hz, right ',
                ToneHz(1, rate):0:0, ' Hz');
        if takeFrames > 0 then status := 0;
      end;
      krasio_release_device(asio);
    end
    else
      WriteLn('could not set up ', UTF8Encode(name));
  end
  else
    WriteLn('probe of ', UTF8Encode(name), ' failed');
  Dispose(info);
  krasio_destroy(asio);
  if errorLines > 0 then WriteLn(errorLines, ' error lines in the log');
  Halt(status);
end.
