#include "pack/archive_tables.h"

#include <string_view>

#include "host/error_codes.h"
#include "report/piece.h"

namespace kalderex::pack {
namespace {

int WriteIntoArchive(void* context, const unsigned char* bytes, std::size_t count) {
    auto& target = *static_cast<TablesTarget*>(context);
    if (!target.Archive->Write(std::string_view(reinterpret_cast<const char*>(bytes), count),
                               target.At, target.Failure))
        return OtherFailure;
    target.At += count;
    return 0;
}

}  // namespace

ByteTarget IntoArchive(TablesTarget& target) { return {WriteIntoArchive, &target}; }

std::string TablesFailure(const TablesTarget& target, const Status& status) {
    if (!target.Failure.empty()) return target.Failure;
    return std::string("the tables cannot be written (") + status.Operation + " at position " +
           FormatInteger(static_cast<std::int64_t>(status.Position)) + ")";
}

}  // namespace kalderex::pack
