/*
 * Converts an annotation's attributes between JSON and QVariantMap. Dataset readers go through
 * keptAttributes, which keeps a member only while mayKeepAttribute finds its nesting within
 * maxAttributeNesting, and counts each one it drops. Writing either builds a QJsonObject or
 * streams through a JsonIndentedWriter, where writeAttributes and writeValue call each other to
 * walk maps and lists.
 */
#include "model/AnnotationAttributes.h"

#include "model/JsonIndentedWriter.h"
#include "model/LeftOutAttributes.h"

#include <QJsonArray>
#include <QVariantList>

#include <algorithm>

namespace Quillmark {

namespace {

// A value as QJsonValue::fromVariant has it: maps and lists written member
// by member, the rest through that conversion (cheap for a single value).
void writeValue(JsonIndentedWriter &w, const QVariant &value)
{
    // Maps go back through writeAttributes, so their keys come out in QVariantMap's sorted order.
    if (value.typeId() == QMetaType::QVariantMap) {
        writeAttributes(w, value.toMap());
        return;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        w.beginArray();
        for (const QVariant &element : list)
            writeValue(w, element);
        w.endArray();
        return;
    }
    w.value(QJsonValue::fromVariant(value));
}

} // namespace

// Example: in a list holding a map that holds a number, the number gives 0, the map 1 and the list
// 2; an empty list or map gives 1.
int attributeNesting(const QJsonValue &value)
{
    int deepest = 0;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            deepest = std::max(deepest, attributeNesting(element));
        return deepest + 1;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            deepest = std::max(deepest, attributeNesting(it.value()));
        return deepest + 1;
    }
    return 0;
}

bool mayKeepAttribute(const QJsonValue &value)
{
    // A value exactly at the limit is kept; only a deeper one is noted and refused.
    if (attributeNesting(value) <= maxAttributeNesting)
        return true;
    LeftOutAttributes::note();
    return false;
}

QVariantMap keptAttributes(const QJsonObject &object)
{
    QVariantMap attributes;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // A refused member is skipped, not replaced, so the map can hold fewer keys than the
        // object.
        if (mayKeepAttribute(it.value()))
            attributes.insert(it.key(), it.value().toVariant());
    }
    return attributes;
}

QJsonObject attributesToJson(const QVariantMap &attributes)
{
    QJsonObject object;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return object;
}

void writeAttributes(JsonIndentedWriter &w, const QVariantMap &attributes)
{
    w.beginObject();
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        w.rawKey(it.key());
        writeValue(w, it.value());
    }
    w.endObject();
}

QVariantMap attributesFromJson(const QJsonValue &member)
{
    // Anything but an object gives an empty map, an undefined member included, and no nesting
    // check is made here.
    return member.isObject() ? member.toObject().toVariantMap() : QVariantMap();
}

} // namespace Quillmark
