#pragma once
// TarnXml102: the system's small XML library. Its type library and project
// name is TarnXml; the identifiers below are the ones hosts have always bound
// to, kept as constants since Linux has no COM registration. Nothing in this
// tree calls them: they are part of the library's published interface only.
#include <cstdint>
#include <string>
#include <string_view>

#include "xmldoc/element_ref.h"

namespace tolvar::xml {

inline constexpr std::string_view kTypeLibraryId = "{1266430C-320C-11D5-953C-00606724DF65}";
inline constexpr std::string_view kDocInterfaceId = "{12664311-320C-11D5-953C-00606724DF65}";      // _TarnXmlDoc
inline constexpr std::string_view kDocClassId = "{12664312-320C-11D5-953C-00606724DF65}";          // TarnXmlDoc
inline constexpr std::string_view kElementInterfaceId = "{1266430D-320C-11D5-953C-00606724DF65}";  // _TarnXmlElement
inline constexpr std::string_view kElementClassId = "{1266430E-320C-11D5-953C-00606724DF65}";      // TarnXmlElement
inline constexpr std::string_view kDataTypesId = "{12664313-320C-11D5-953C-00606724DF65}";         // DataTypes

inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionRevision = 2;

// Any 32-bit value can be passed; ReadDoc refuses the ones that are neither.
enum DataTypes : std::int32_t {
    ByFile = 0,  // read from or write to the file named by FilePath
    ByData = 1,  // read from a string, or return the text in a string
};

// Error numbers the library raises.
inline constexpr long kReadDocError = 9999;
inline constexpr long kWrongCharError = 216;

class TarnXmlDoc;
class TarnXmlElement;
template <typename Text>
class BasicAttributeMap;
using AttributeMap = BasicAttributeMap<std::string>;
using ElementRef = Ref<TarnXmlElement>;

}  // namespace tolvar::xml
