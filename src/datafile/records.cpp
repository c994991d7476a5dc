// Placeholder until this module is built.
#include "datafile/records.h"
#include "frame/failure.h"

namespace vx {

CollectionRecord readCollectionRecord(TextReader&) { throw RunFailure("not built yet"); }
BlockRecord readBlockRecord(TextReader&) { throw RunFailure("not built yet"); }
AmoRecord readAmoRecord(TextReader&) { throw RunFailure("not built yet"); }
DirectionRecord readDirectionRecord(TextReader&) { throw RunFailure("not built yet"); }
std::string writtenKeyword(std::string_view) { throw RunFailure("not built yet"); }
std::string writtenCollection(const CollectionRecord&) { throw RunFailure("not built yet"); }
std::string writtenSite(const SiteHeader&) { throw RunFailure("not built yet"); }
std::string writtenBlock(std::string_view, const BlockRecord&) { throw RunFailure("not built yet"); }
std::string writtenAmo(const AmoRecord&) { throw RunFailure("not built yet"); }
std::string writtenOther(std::string_view, std::string_view) { throw RunFailure("not built yet"); }
std::string writtenBlank() { throw RunFailure("not built yet"); }
std::string writtenMean(double, double, double, std::string_view) { throw RunFailure("not built yet"); }
double roundToOneDecimal(double) { throw RunFailure("not built yet"); }
}  // namespace vx
