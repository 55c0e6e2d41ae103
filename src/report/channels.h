// The two report channels: the console (standard output) and the log file
// "KALDEREX.LOG". Each collects its text in a 128-byte buffer. The console's
// buffer is written out whenever it fills and at the end of every operation,
// so each operation's text is visible before the operation returns; the
// log's is written to the file only in whole 128-byte pieces while the log
// is open, and the rest at CloseLog (or in the abort path).
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <initializer_list>
#include <span>

#include "host/files.h"
#include "report/piece.h"

namespace kalderex {

inline constexpr std::size_t ChannelBufferSize = 128;
inline constexpr const char* LogFileName = "KALDEREX.LOG";
inline constexpr const char* LineEnd = "\r\n";

struct ChannelBuffer {
    std::array<char, ChannelBufferSize> Bytes{};
    // Which bytes came from outside the tool (a name, the parameter): on a
    // terminal they are shown as glyphs even where they are controls. Kept
    // for the console on a terminal only.
    std::bitset<ChannelBufferSize> FromOutside;
    std::size_t Used = 0;
};

struct ConsoleChannel {
    host::FileHandle File = host::NoFile;
    // On a terminal every byte is shown as the UTF-8 form of its code page
    // 437 glyph, but CR, LF, backspace and bell of the tool's own texts;
    // elsewhere the bytes go out unchanged.
    bool Terminal = false;
    // A write to the console failed: nothing more is written to it, and the
    // abort message also goes to standard error.
    bool Failed = false;
    ChannelBuffer Buffer;
};

struct LogChannel {
    host::FileHandle File = host::NoFile;
    ChannelBuffer Buffer;
};

// Work the abort path does before the process ends: the current output
// file's buffered bytes are written out. It must not abort itself.
struct AbortCleanup {
    void (*Run)(void* context) = nullptr;
    void* Context = nullptr;
    // Called before the abort message: waits for output writes in flight
    // and gives the code of one that failed (0 when none), which then ends
    // the run instead, as it came first.
    int (*Settle)(void* context) = nullptr;
};

// Frees the room that files made ahead hold (extract/ahead.h).
struct RoomMaker {
    bool (*Run)(void* context) = nullptr;
    void* Context = nullptr;
};

// The run's console and log, and what ends the process.
struct Channels {
    ConsoleChannel Console;
    LogChannel Log;
    AbortCleanup Cleanup;
    // Stops the threads that fill files ahead of the pass (extract/ahead.h)
    // and throws their work away: the first act of the abort path, so that
    // nothing of theirs runs while the process ends.
    AbortCleanup StopAhead;
    // Throws the files made ahead away, freeing their space: what a write
    // of the run's own that finds the disk full (or a file-size limit) asks
    // for before it tries once more, so that it fails only where a run on
    // one processor fails. False when nothing was freed.
    RoomMaker Room;
    // Called where the process ends (AbortRun, the interrupt) with the exit
    // status. Null ends it through the host; a test or a fuzz target puts
    // its own here, which must not return.
    void (*OnEnd)(int status) = nullptr;
};

// Writes all the bytes to a file of the run (the log, the console, an
// output). A write that finds the disk full (101) has the room made ahead
// freed first and writes the rest once more.
int WriteMakingRoom(Channels& channels, host::FileHandle file, const void* bytes,
                    std::size_t count);
// Frees the room the work ahead holds; false when it held none.
bool MakeRoom(Channels& channels);

// Sets the console up on the given handle (standard output for the tool).
void PrepareConsole(Channels& channels, host::FileHandle file);

void ReportLine(Channels& channels, std::initializer_list<Piece> pieces);
void ReportText(Channels& channels, std::initializer_list<Piece> pieces);
void ConsoleLine(Channels& channels, std::initializer_list<Piece> pieces);
void ConsoleText(Channels& channels, std::initializer_list<Piece> pieces);
void LogLine(Channels& channels, std::initializer_list<Piece> pieces);

// Creates "KALDEREX.LOG" in the current directory, or empties it, by the
// rules of every output file: a link or a file with other names is replaced,
// never written through. When it resolves to one of the run files
// (the file that the parameter names, the file standard output writes),
// the run ends with 5 before anything is emptied.
void OpenLog(Channels& channels, std::span<const host::FileIdentity> runFiles = {});
// Writes the log's pending text and closes it.
void CloseLog(Channels& channels);

// Writes out the console's pending text, ignoring a failure: the abort path
// shows what it can before its message.
void EmptyConsole(Channels& channels);
// Writes out the console's pending text, then "^C" and a line end, unless
// the console has failed; failures are ignored: an interrupt's last word.
void ShowInterrupt(Channels& channels);
// Writes out the log's pending text and closes the log, ignoring failures:
// the last act of a run that ends abnormally.
void SalvageLog(Channels& channels);

}  // namespace kalderex
