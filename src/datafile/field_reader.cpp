// Placeholder until this module is built.
#include "datafile/field_reader.h"
#include "frame/failure.h"

namespace vx {

TextReader openTextReader(FileSystem&, const std::string&) { throw RunFailure("not built yet"); }
bool atEndOfFile(TextReader&) { throw RunFailure("not built yet"); }
int peekChar(TextReader&) { throw RunFailure("not built yet"); }
char readChar(TextReader&) { throw RunFailure("not built yet"); }
std::string readTextField(TextReader&) { throw RunFailure("not built yet"); }
double readNumberField(TextReader&, Precision) { throw RunFailure("not built yet"); }
std::string readRestOfLine(TextReader&) { throw RunFailure("not built yet"); }
bool skipLine(TextReader&) { throw RunFailure("not built yet"); }
Keyword readKeyword(TextReader&) { throw RunFailure("not built yet"); }
void readSiteRecord(TextReader&, SiteHeader&) { throw RunFailure("not built yet"); }
double numericValue(std::string_view) { throw RunFailure("not built yet"); }
std::string upperCase(std::string_view) { throw RunFailure("not built yet"); }
std::string recordKind(std::string_view) { throw RunFailure("not built yet"); }
bool isBlockKind(std::string_view) { throw RunFailure("not built yet"); }
}  // namespace vx
