// How the format code reports a failure: as a value, never by ending the
// process. A Status names the error code (format/error_codes.h, or the code
// a byte source or sink gave), the operation that failed and the archive
// position where it happened. The caller decides what a failure means: the
// tool ends its run with exactly that code and operation.
//
// Every check is one line:
//   RETURN_ERROR_IF(got < count, ShortRead, "ReadBlock", reader.Position);
//   FORWARD_IF_ERROR(ReadLong(reader, value));
#pragma once

#include <cstdint>

namespace kalderex {

struct Status {
    int Code = 0;                // 0: success
    const char* Operation = "";  // "ReadByte", "ReadBlock", "WriteOutput", ...
    std::uint64_t Position = 0;  // the archive position of the failed read (0 for none)
    bool Failed() const { return Code != 0; }
};

// Whether the caller wants the codec to stop: looked at after every piece
// of stored data and every chunk decoded. A check that says stop makes the
// codec return Interrupted with every byte produced so far in the sink.
// Without a function nothing ever stops.
struct StopCheck {
    bool (*Stop)(void* context) = nullptr;
    void* Context = nullptr;
    bool operator()() const { return Stop != nullptr && Stop(Context); }
};

}  // namespace kalderex

#define RETURN_ERROR_IF(condition, code, operation, position)           \
    do {                                                                \
        if (condition) [[unlikely]]                                     \
            return ::kalderex::Status{(code), (operation), (position)}; \
    } while (0)

#define FORWARD_IF_ERROR(expression)                                                        \
    do {                                                                                    \
        if (::kalderex::Status forwarded_ = (expression); forwarded_.Failed()) [[unlikely]] \
            return forwarded_;                                                              \
    } while (0)
