#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QVariantMap>

namespace Quillmark {

class JsonIndentedWriter;

// An annotation's attributes as the project file keeps them, in the optional
// "attributes" member of the annotation: every attribute the annotation
// carries (the flags a dataset came with, such as VOC's "difficult", CVAT's
// "occluded" or CLIP's "multiple", a COCO object's other members, and the
// geometry of GeometryAttributes.h), each as the JSON value of its kind
// (booleans, numbers, strings, null, and lists and maps of these).
//
// Reading takes every member of an object as it stands, whatever its kind;
// what a value means is left to those who use it, which read it leniently (a
// flag that is no number counts as not set). A member that is no object holds
// no attributes. AttributeReader reads the member straight from the parser.

// How deep an attribute's value may nest: a list or a map is one level, a
// list or map inside it two, and so on. The project file holds a value inside
// eight containers of its own (in a video frame), and JSON readers take 1,024
// levels in all: a value a dataset brings that nests deeper than this is left
// out when the dataset is read (mayKeepAttribute), so that every project saved
// opens again.
inline constexpr int maxAttributeNesting = 1000;

// How deep a value nests: 0 for a number, a string, a boolean or null.
int attributeNesting(const QJsonValue &value);

// Whether a value a dataset reader met may be kept among an annotation's
// attributes; one that nests deeper than maxAttributeNesting may not, and is
// counted as left out (LeftOutAttributes).
bool mayKeepAttribute(const QJsonValue &value);

// The members of `object` that may be kept, as attributes.
QVariantMap keptAttributes(const QJsonObject &object);

// The attributes as a JSON object; empty when there are none.
QJsonObject attributesToJson(const QVariantMap &attributes);

// The same object written by `w` as the next value, without building it:
// byte for byte what writing attributesToJson gives.
void writeAttributes(JsonIndentedWriter &w, const QVariantMap &attributes);

// The attributes a member of the file holds, as a parsed document gives it.
QVariantMap attributesFromJson(const QJsonValue &member);

} // namespace Quillmark
