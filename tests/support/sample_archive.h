// The bundled sample archive, made from the files under examples/sample.
#pragma once

#include <string>

namespace kalderex::test {

// The archive's bytes: the directories ".", "DATA", "DATA\TEXT" and
// "SOUND"; README.TXT and DATA\SHIPS.TXT compressed, DATA\TEXT\MISSION.TXT
// and SOUND\BEEP.VOC stored, and PATCH.BIN of an unknown format.
std::string BuildSampleArchive(const std::string& sourceDirectory);

}  // namespace kalderex::test
