#include "report/channels.h"

#include <string>

#include "host/cp437.h"
#include "host/error_codes.h"
#include "host/process.h"
#include "report/abort.h"

namespace kalderex {
namespace {

int WriteConsoleBytes(const ConsoleChannel& console, const char* bytes, std::size_t count) {
    if (!console.Terminal) return host::WriteAll(console.File, bytes, count);
    // CR, LF, backspace and bell act as controls; every other byte shows as
    // its glyph, so no byte can reach the terminal as an escape sequence.
    std::string shown;
    shown.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a') {
            shown += static_cast<char>(byte);
        } else {
            host::AppendGlyphUtf8(shown, byte);
        }
    }
    return host::WriteTerminal(console.File, shown.data(), shown.size());
}

int FlushConsole(ConsoleChannel& console) {
    std::size_t used = console.Buffer.Used;
    console.Buffer.Used = 0;
    return used == 0 ? 0 : WriteConsoleBytes(console, console.Buffer.Bytes.data(), used);
}

int FlushLog(LogChannel& log) {
    std::size_t used = log.Buffer.Used;
    log.Buffer.Used = 0;
    return used == 0 ? 0 : host::WriteAll(log.File, log.Buffer.Bytes.data(), used);
}

// Copies bytes into a channel's buffer, writing out every full 128 bytes.
template <typename Channel, typename Flush>
void Put(Channels& channels, Channel& channel, std::string_view bytes, Flush flush,
         const char* operation) {
    while (!bytes.empty()) {
        ChannelBuffer& buffer = channel.Buffer;
        std::size_t room = ChannelBufferSize - buffer.Used;
        std::size_t take = bytes.size() < room ? bytes.size() : room;
        bytes.copy(buffer.Bytes.data() + buffer.Used, take);
        buffer.Used += take;
        bytes.remove_prefix(take);
        if (buffer.Used == ChannelBufferSize) {
            if (int code = flush(channel)) AbortRun(channels, code, operation);
        }
    }
}

template <typename Channel, typename Flush>
void PutPieces(Channels& channels, Channel& channel, std::initializer_list<Piece> pieces,
               bool lineEnd, Flush flush, const char* operation) {
    for (const Piece& piece : pieces) {
        if (piece.Type == Piece::Kind::Text) {
            Put(channels, channel, piece.Text, flush, operation);
        } else {
            std::string text;
            AppendPiece(text, piece);
            Put(channels, channel, text, flush, operation);
        }
    }
    if (lineEnd) Put(channels, channel, LineEnd, flush, operation);
}

// The console part of an operation: the pieces, the buffer written out, and
// a keyboard interrupt acted on. The process ends between the console part
// and the log part, so the log never receives the interrupted operation.
void ConsolePart(Channels& channels, std::initializer_list<Piece> pieces, bool lineEnd,
                 const char* operation) {
    PutPieces(channels, channels.Console, pieces, lineEnd, FlushConsole, operation);
    if (int code = FlushConsole(channels.Console)) AbortRun(channels, code, operation);
    if (host::InterruptRaised()) {
        (void)WriteConsoleBytes(channels.Console, "^C\r\n", 4);
        SaveWhatWasWritten(channels);
        EndProcess(channels, Interrupted);
    }
}

void LogPart(Channels& channels, std::initializer_list<Piece> pieces, bool lineEnd,
             const char* operation) {
    PutPieces(channels, channels.Log, pieces, lineEnd, FlushLog, operation);
}

}  // namespace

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

void OpenLog(Channels& channels) {
    channels.Log.Buffer.Used = 0;
    if (int code = host::CreateOrTruncate(LogFileName, channels.Log.File)) {
        AbortRun(channels, code, "OpenLog");
    }
}

void CloseLog(Channels& channels) {
    LogChannel& log = channels.Log;
    if (int code = FlushLog(log)) AbortRun(channels, code, "CloseLog");
    host::FileHandle file = log.File;
    log.File = host::NoFile;
    if (int code = host::Close(file)) AbortRun(channels, code, "CloseLog");
}

void EmptyConsole(Channels& channels) { (void)FlushConsole(channels.Console); }

void SalvageLog(Channels& channels) {
    LogChannel& log = channels.Log;
    if (log.File == host::NoFile) return;
    (void)FlushLog(log);
    (void)host::Close(log.File);
    log.File = host::NoFile;
}

}  // namespace kalderex
