#include "report/channels.h"

#include <bitset>
#include <string>
#include <type_traits>

#include "host/error_codes.h"
#include "host/process.h"
#include "report/abort.h"
#include "text/cp437.h"

namespace kalderex {
namespace {

// On a terminal every byte is shown as its glyph, so no byte can reach the
// terminal as an escape sequence; CR, LF, backspace and bell act as
// controls only where the tool wrote them itself (its fixed texts and line
// ends), never in a text from outside, so a name cannot move the cursor or
// hide another name.
int WriteConsoleBytes(Channels& channels, const char* bytes, std::size_t count,
                      const std::bitset<ChannelBufferSize>& fromOutside = {}) {
    const ConsoleChannel& console = channels.Console;
    if (!console.Terminal) return WriteMakingRoom(channels, console.File, bytes, count);
    std::string shown;
    shown.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        const bool control = byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a';
        if (control && !fromOutside[i]) {
            shown += static_cast<char>(byte);
        } else {
            text::AppendGlyphUtf8(shown, byte);
        }
    }
    return host::WriteTerminal(console.File, shown.data(), shown.size());
}

int FlushConsole(Channels& channels) {
    ConsoleChannel& console = channels.Console;
    std::size_t used = console.Buffer.Used;
    console.Buffer.Used = 0;
    if (used == 0) return 0;
    // A console that failed once is not written again.
    if (console.Failed) return InvalidHandle;
    int code =
        WriteConsoleBytes(channels, console.Buffer.Bytes.data(), used, console.Buffer.FromOutside);
    if (code != 0) console.Failed = true;
    return code;
}

int FlushLog(Channels& channels) {
    LogChannel& log = channels.Log;
    std::size_t used = log.Buffer.Used;
    log.Buffer.Used = 0;
    return used == 0 ? 0 : WriteMakingRoom(channels, log.File, log.Buffer.Bytes.data(), used);
}

// Copies bytes into a channel's buffer, writing out every full 128 bytes.
template <typename Channel, typename Flush>
void Put(Channels& channels, Channel& channel, std::string_view bytes, bool fromOutside,
         Flush flush, const char* operation) {
    while (!bytes.empty()) {
        ChannelBuffer& buffer = channel.Buffer;
        std::size_t room = ChannelBufferSize - buffer.Used;
        std::size_t take = bytes.size() < room ? bytes.size() : room;
        bytes.copy(buffer.Bytes.data() + buffer.Used, take);
        // Which bytes came from outside matters only to a terminal.
        if constexpr (std::is_same_v<Channel, ConsoleChannel>) {
            if (channel.Terminal)
                for (std::size_t i = 0; i < take; ++i)
                    buffer.FromOutside[buffer.Used + i] = fromOutside;
        }
        buffer.Used += take;
        bytes.remove_prefix(take);
        if (buffer.Used == ChannelBufferSize) {
            if (int code = flush(channels)) AbortRun(channels, code, operation);
        }
    }
}

template <typename Channel, typename Flush>
void PutPieces(Channels& channels, Channel& channel, std::initializer_list<Piece> pieces,
               bool lineEnd, Flush flush, const char* operation) {
    for (const Piece& piece : pieces) {
        if (piece.Type == Piece::Kind::Text) {
            Put(channels, channel, piece.Text, piece.FromOutside, flush, operation);
        } else {
            std::string text;
            AppendPiece(text, piece);
            Put(channels, channel, text, false, flush, operation);
        }
    }
    if (lineEnd) Put(channels, channel, LineEnd, false, flush, operation);
}

// The console part of an operation: the pieces, the buffer written out, and
// a signal acted on. The process ends between the console part and the log
// part, so the log never receives the interrupted operation.
void ConsolePart(Channels& channels, std::initializer_list<Piece> pieces, bool lineEnd,
                 const char* operation) {
    PutPieces(channels, channels.Console, pieces, lineEnd, FlushConsole, operation);
    if (int code = FlushConsole(channels)) AbortRun(channels, code, operation);
    ActOnSignals(channels);
}

void LogPart(Channels& channels, std::initializer_list<Piece> pieces, bool lineEnd,
             const char* operation) {
    PutPieces(channels, channels.Log, pieces, lineEnd, FlushLog, operation);
}

}  // namespace

int WriteMakingRoom(Channels& channels, host::FileHandle file, const void* bytes,
                    std::size_t count) {
    std::size_t written = 0;
    int code = host::WriteAll(file, bytes, count, written);
    if (code == ShortWrite && MakeRoom(channels)) {
        std::size_t more = 0;
        code =
            host::WriteAll(file, static_cast<const char*>(bytes) + written, count - written, more);
    }
    return code;
}

bool MakeRoom(Channels& channels) {
    return channels.Room.Run != nullptr && channels.Room.Run(channels.Room.Context);
}

void PrepareConsole(Channels& channels, host::FileHandle file) {
    channels.Console.File = file;
    channels.Console.Terminal = host::IsTerminal(file);
    channels.Console.Buffer.Used = 0;
}

void ReportLine(Channels& channels, std::initializer_list<Piece> pieces) {
    ConsolePart(channels, pieces, true, "ReportLine");
    LogPart(channels, pieces, true, "ReportLine");
}

void ReportText(Channels& channels, std::initializer_list<Piece> pieces) {
    ConsolePart(channels, pieces, false, "ReportText");
    LogPart(channels, pieces, false, "ReportText");
}

void ConsoleLine(Channels& channels, std::initializer_list<Piece> pieces) {
    ConsolePart(channels, pieces, true, "ConsoleLine");
}

void ConsoleText(Channels& channels, std::initializer_list<Piece> pieces) {
    ConsolePart(channels, pieces, false, "ConsoleText");
}

void LogLine(Channels& channels, std::initializer_list<Piece> pieces) {
    LogPart(channels, pieces, true, "LogLine");
}

void OpenLog(Channels& channels, std::span<const host::FileIdentity> runFiles) {
    channels.Log.Buffer.Used = 0;
    if (int code = host::CreateOutput(LogFileName, runFiles, channels.Log.File)) {
        AbortRun(channels, code, "OpenLog");
    }
}

void CloseLog(Channels& channels) {
    LogChannel& log = channels.Log;
    if (int code = FlushLog(channels)) AbortRun(channels, code, "CloseLog");
    host::FileHandle file = log.File;
    log.File = host::NoFile;
    if (int code = host::Close(file)) AbortRun(channels, code, "CloseLog");
}

void EmptyConsole(Channels& channels) { (void)FlushConsole(channels); }

void ShowInterrupt(Channels& channels) {
    EmptyConsole(channels);
    if (!channels.Console.Failed) (void)WriteConsoleBytes(channels, "^C\r\n", 4);
}

void SalvageLog(Channels& channels) {
    LogChannel& log = channels.Log;
    if (log.File == host::NoFile) return;
    (void)FlushLog(channels);
    (void)host::Close(log.File);
    log.File = host::NoFile;
}

}  // namespace kalderex
