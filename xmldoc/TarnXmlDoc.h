#pragma once
// A document of the dialect: the root element, the attributes of the XML
// declaration, and where it is read from and written to.
#include <memory>
#include <string>
#include <string_view>

#include "xmldoc/attribute_map.h"
#include "xmldoc/TarnXml.h"
#include "xmldoc/TarnXmlElement.h"
#include "xmldoc/variants.h"

namespace tolvar::xml {

class TarnXmlDoc {
public:
    TarnXmlDoc();

    // ByFile: src, when not empty, first becomes FilePath, and that file is
    // read (code page 932, line by line). ByData: src is the text itself.
    // Failures raise NumberedError 9999 with the source "ReadDoc".
    void ReadDoc(std::string_view src, DataTypes DataType);

    // ByFile: src, when not empty, first becomes FilePath, and that file is
    // replaced atomically. Any other DataType: the text is returned in src.
    // Failures keep their number and take the source "clxXml->SaveDoc".
    void SaveDoc(DataTypes DataType, std::string& src);
    void SaveDoc(DataTypes DataType);

    const ElementRef& Root() const { return root_; }
    void SetRoot(ElementRef root) { root_ = std::move(root); }

    // A new, detached element; an empty name raises 216.
    ElementRef CreateElement(const TextValue& TagName) const;

    // Declaration attributes; names are case-insensitive.
    std::string GetAttribute(std::string_view AttrName) const;
    void SetAttribute(std::string_view AttrName, std::string_view vNewValue);
    void RemoveAttribute(std::string_view AttrName);

    const std::string& FilePath() const { return filePath_; }
    void SetFilePath(const TextValue& path) { filePath_ = path.str(); }

    DataTypes DataType() const { return dataType_; }
    void SetDataType(DataTypes type) { dataType_ = type; }

    static std::string Version();  // "1.0.2"

    const AttributeMap& attributes() const { return attributes_; }

private:
    std::string filePath_;
    DataTypes dataType_ = ByFile;
    ElementRef root_;
    AttributeMap attributes_;
};

}  // namespace tolvar::xml
