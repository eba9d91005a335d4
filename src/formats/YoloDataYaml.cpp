/*
 * Reads the class names and keypoint shape of a YOLO data.yaml, and writes the YAML text the
 * formats put into one. readYoloDataYaml parses the file with yaml-cpp and falls back to a
 * line-by-line scan, readLeniently, when the file is too large for yaml-cpp or yaml-cpp rejects
 * it. findYoloDataYaml picks which file of a folder to read. The writing half quotes names only
 * where YAML would not read them back as the same text. It also derives kpt_shape and flip_idx
 * from keypoint names by pairing their left and right words.
 */
#include "formats/YoloDataYaml.h"

#include "formats/ClassListFile.h"
#include "formats/FolderListing.h"
#include "formats/SafeRead.h"
#include "model/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <exception>

namespace Quillmark {

namespace {

// Bounds the keypoint count of kpt_shape in both readers; a count outside 1..kMaxKeypoints leaves
// the shape unset.
constexpr int kMaxKeypoints = 10000;
constexpr qint64 kMaxYamlFileBytes = 4LL * 1024 * 1024;   // 100,000 names of 40 bytes
// yaml-cpp builds a node tree of more than a hundred bytes per byte of text;
// a larger file (in practice only a huge class list) is scanned line by line.
constexpr qsizetype kMaxParsedYamlBytes = 1024 * 1024;

// Places names given by index into a list, filling gaps with "class_%1".
QStringList namesFromIndexMap(const QMap<int, QString> &byIndex)
{
    QStringList names;
    if (byIndex.isEmpty())
        return names;
    // QMap keeps its keys sorted, so lastKey is the highest index. For example {0: "cat", 2:
    // "dog"} gives ["cat", "class_1", "dog"].
    const int last = byIndex.lastKey();
    names.reserve(last + 1);
    for (int i = 0; i <= last; ++i)
        names.append(byIndex.value(i, QStringLiteral("class_%1").arg(i)));
    return names;
}

QString scalarText(const YAML::Node &node, int index)
{
    // Any item that is not a scalar, such as a nested list or map, keeps its place under the
    // made-up name "class_<index>", so later names keep their indices.
    if (node.IsScalar())
        return QString::fromStdString(node.Scalar());
    return QStringLiteral("class_%1").arg(index);
}

// Takes a "names" value either as a list, cut at kMaxClassNames, or as a map from integer indices
// to names. A value of any other kind gives an empty list.
QStringList namesFromYamlNode(const YAML::Node &names)
{
    QStringList list;
    if (names.IsSequence()) {
        int index = 0;
        for (const auto &item : names) {
            if (index >= kMaxClassNames)
                break;
            list.append(scalarText(item, index++));
        }
        return list;
    }
    if (!names.IsMap())
        return list;
    QMap<int, QString> byIndex;
    for (const auto &pair : names) {
        if (!pair.first.IsScalar())
            continue;
        int index = -1;
        // A key that is not an integer, is negative or is kMaxClassNames or more drops that entry.
        // The remaining entries still fill the list by index.
        if (!parseInt(QString::fromStdString(pair.first.Scalar()), &index) || index < 0 || index >= kMaxClassNames)
            continue;
        byIndex.insert(index, scalarText(pair.second, index));
    }
    return namesFromIndexMap(byIndex);
}

void readKeypointShape(const YAML::Node &shape, YoloDataYaml &result)
{
    // Only a two-element list of integers with dims 2 or 3 is taken, e.g. [17, 3] gives 17
    // keypoints of 3 values. Anything else leaves both fields as they were.
    if (!shape.IsSequence() || shape.size() != 2 || !shape[0].IsScalar() || !shape[1].IsScalar())
        return;
    int count = 0;
    int dims = 0;
    if (!parseInt(QString::fromStdString(shape[0].Scalar()), &count)
        || !parseInt(QString::fromStdString(shape[1].Scalar()), &dims))
        return;
    if (count < 1 || count > kMaxKeypoints || (dims != 2 && dims != 3))
        return;
    result.keypointCount = count;
    result.keypointDims = dims;
}

// True when yaml-cpp could read the file: a map, or an empty (null) document. A false return sends
// the caller to readLeniently. Keys other than the three read here are ignored. A missing "names"
// still returns true, so the lenient scan is not tried.
bool readWithYamlCpp(const QByteArray &bytes, YoloDataYaml &result)
{
    try {
        const YAML::Node root = YAML::Load(bytes.toStdString());
        // A scalar or list root returns false without touching `result`.
        if (!root.IsMap())
            return root.IsNull();
        for (const auto &pair : root) {
            if (!pair.first.IsScalar())
                continue;
            const std::string &key = pair.first.Scalar();
            if (key == "names")
                result.names = namesFromYamlNode(pair.second);
            else if (key == "display_names")
                result.displayNames = namesFromYamlNode(pair.second);
            else if (key == "kpt_shape")
                readKeypointShape(pair.second, result);
        }
        return true;
    } catch (const std::exception &) {
        // Resets whatever was set before the throw, so the lenient scan starts from an empty
        // result.
        result.names.clear();
        result.displayNames.clear();
        result.keypointCount = 0;
        result.keypointDims = 0;
        return false;
    }
}

// Removes every quote character wherever it stands, not only at the ends: "'it''s'" becomes "its".
QString unquoted(QString item)
{
    item = item.trimmed();
    item.remove(QLatin1Char('\''));
    item.remove(QLatin1Char('"'));
    return item;
}

// For files that are not valid YAML: the usual forms, found line by line.
void readLeniently(const QString &text, YoloDataYaml &result)
{
    static const QRegularExpression namesKey(QStringLiteral("^names\\s*:(.*)$"),
                                             QRegularExpression::MultilineOption);
    static const QRegularExpression inlineList(QStringLiteral("^\\s*\\[([^\\]]*)\\]"));
    static const QRegularExpression dashItem(QStringLiteral("^\\s*-\\s+(.+)$"));
    static const QRegularExpression indexItem(QStringLiteral("^\\s*(\\d+)\\s*:\\s*(.*)$"));
    static const QRegularExpression kptShape(QStringLiteral("^kpt_shape\\s*:\\s*\\[\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\]"),
                                             QRegularExpression::MultilineOption);

    // A number too long for int makes toInt return 0, which the range check then rejects.
    const auto shape = kptShape.match(text);
    if (shape.hasMatch()) {
        const int count = shape.captured(1).toInt();
        const int dims = shape.captured(2).toInt();
        if (count >= 1 && count <= kMaxKeypoints && (dims == 2 || dims == 3)) {
            result.keypointCount = count;
            result.keypointDims = dims;
        }
    }

    const auto key = namesKey.match(text);
    if (!key.hasMatch())
        return;
    // The inline form is looked for from the text right after "names:". Because \s also matches
    // line breaks, a list written on the next line is found too.
    const QString afterKey = text.mid(key.capturedStart(1));
    const auto list = inlineList.match(afterKey);
    if (list.hasMatch()) {
        // "names: ['cat', 'dog']" splits into "'cat'" and " 'dog'", which unquote to cat and dog.
        // Empty items are dropped.
        const QStringList items = list.captured(1).split(QLatin1Char(','));
        for (const QString &item : items) {
            const QString name = unquoted(item);
            if (!name.isEmpty() && result.names.size() < kMaxClassNames)
                result.names.append(name);
        }
        return;
    }

    QStringList dashNames;
    QMap<int, QString> byIndex;
    // Scans the lines after the "names:" line. The first element is the empty rest of that line.
    // Blank lines and comment lines are skipped.
    const QStringList lines = text.mid(key.capturedEnd(0)).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        const auto dash = dashItem.match(line);
        // The first item decides the form: once index items were met a dash line stops the scan,
        // and once dash items were met an index line does.
        if (dash.hasMatch() && byIndex.isEmpty()) {
            if (dashNames.size() < kMaxClassNames)
                dashNames.append(unquoted(dash.captured(1)));
            continue;
        }
        const auto indexed = indexItem.match(line);
        if (indexed.hasMatch() && dashNames.isEmpty()) {
            int index = -1;
            if (parseInt(indexed.captured(1), &index) && index < kMaxClassNames)
                byIndex.insert(index, unquoted(indexed.captured(2)));
            continue;
        }
        // Any other line, such as the next top-level key "nc: 3", ends the list.
        break;
    }
    // Index items go through namesFromIndexMap, so gaps get "class_<index>" names here as well.
    result.names = dashNames.isEmpty() ? namesFromIndexMap(byIndex) : dashNames;
}

} // namespace

// Prefers data.yaml. Otherwise it takes the first .yaml or .yml file holding "names:" in its first
// 4096 bytes, else the first holding "nc:". It returns an empty string when none does.
QString findYoloDataYaml(const QString &folder)
{
    const QString dataYaml = QDir(folder).filePath(QStringLiteral("data.yaml"));
    if (QFileInfo(dataYaml).isFile())
        return dataYaml;
    QStringList candidates = listFiles(folder, {QStringLiteral("*.yaml"), QStringLiteral("*.yml")});
    // The stable, case-insensitive sort makes the choice independent of the listing's order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QString withCount;
    for (const QString &candidate : candidates) {
        const QByteArray head = readRegularFileHead(candidate, 4096);
        if (head.contains("names:"))
            return candidate;
        if (withCount.isEmpty() && head.contains("nc:"))
            withCount = candidate;
    }
    return withCount;
}

// The returned result always carries the path. When the file cannot be read whole within
// kMaxYamlFileBytes, only the path is set.
YoloDataYaml readYoloDataYaml(const QString &yamlPath)
{
    YoloDataYaml result;
    result.path = yamlPath;
    QByteArray bytes;
    if (!readWholeFile(yamlPath, kMaxYamlFileBytes, &bytes))
        return result;
    // Strips a UTF-8 byte order mark so that the first key is read without it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // A file of more than kMaxParsedYamlBytes skips yaml-cpp and goes straight to the line scan.
    if (bytes.size() > kMaxParsedYamlBytes || !readWithYamlCpp(bytes, result))
        readLeniently(QString::fromUtf8(bytes), result);
    return result;
}

YoloDataYaml loadYoloDataYaml(const QString &folder)
{
    const QString path = findYoloDataYaml(folder);
    // No file found gives a default result with an empty path.
    return path.isEmpty() ? YoloDataYaml() : readYoloDataYaml(path);
}

QStringList parseYoloYamlNames(const QString &yamlPath)
{
    return readYoloDataYaml(yamlPath).names;
}

namespace {

// Catches C0 controls (tab and line breaks included), DEL, C1 controls and U+FEFF. Text holding
// any of these is written double-quoted.
bool hasControlCharacters(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0xfeff)
            return true;
    }
    return false;
}

// Words and numbers that YAML (1.1 or 1.2) reads as something other than text.
bool looksTyped(const QString &text)
{
    static const QRegularExpression reserved(
        QStringLiteral("^(null|~|true|false|yes|no|on|off|y|n|=|<<)$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression number(
        QStringLiteral("^[-+]?(\\d[\\d_]*)?(\\.[\\d_]*)?([eE][-+]?\\d+)?$"));
    static const QRegularExpression special(
        QStringLiteral("^([-+]?\\.inf|\\.nan|0x[0-9a-f_]+|0o[0-7_]+|0b[01_]+)$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sexagesimal(QStringLiteral("^[-+]?\\d[\\d_]*(:[0-5]?\\d)+(\\.[\\d_]*)?$"));
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2}"));
    // Reserved words are matched case-insensitively, e.g. "Yes", "NULL", "~". So are the special
    // numbers ".inf", ".nan", "0x1F", "0o17" and "0b101".
    if (reserved.match(text).hasMatch() || special.match(text).hasMatch())
        return true;
    // Catches base-60 numbers such as "1:30" and text beginning with four digits, a dash, digits,
    // a dash and digits.
    if (sexagesimal.match(text).hasMatch() || date.match(text).hasMatch())
        return true;
    // The number pattern alone also matches ".", "+" or "", so a digit is required: "12", "1_000"
    // and "1e5" count as typed, "v12" does not.
    return text.contains(QRegularExpression(QStringLiteral("\\d"))) && number.match(text).hasMatch();
}

// Whether `text` can be written unquoted and still read back as the same string by a YAML reader,
// inside a flow list as well.
bool isPlainSafe(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return false;
    if (hasControlCharacters(text))
        return false;
    static const QString leadingIndicators = QStringLiteral("-?:,[]{}#&*!|>'\"%@`");
    if (leadingIndicators.contains(text.front()))
        return false;
    // ": " would start a mapping, " #" a comment, and a trailing ':' an empty mapping value.
    if (text.contains(QLatin1String(": ")) || text.contains(QLatin1String(" #")) || text.endsWith(QLatin1Char(':')))
        return false;
    // Flow indicators end a plain scalar inside [ ] or { }, so they are refused anywhere in the
    // text, not only at its start.
    for (QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('{')
            || c == QLatin1Char('}') || c == QLatin1Char('\t'))
            return false;
    }
    return !looksTyped(text);
}

QString doubleQuoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default:
            if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0xfeff)
                out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace

QString yamlScalar(const QString &text)
{
    // Plain when isPlainSafe allows it, else quoted. For example, cat stays cat while "yes" and
    // "a: b" are quoted.
    return isPlainSafe(text) ? text : yamlQuoted(text);
}

QString yamlQuoted(const QString &text)
{
    // Single quotes cannot carry escapes, so text with control characters is double-quoted
    // instead.
    if (hasControlCharacters(text))
        return doubleQuoted(text);
    QString escaped = text;
    // Inside single quotes the only escape is a doubled quote: it's is written 'it''s'.
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// Every name is quoted, even a plain-safe one, e.g. ['cat', 'dog'].
QString yamlQuotedList(const QStringList &names)
{
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString &name : names)
        quoted.append(yamlQuoted(name));
    return QLatin1Char('[') + quoted.join(QLatin1String(", ")) + QLatin1Char(']');
}

QString dataYamlRootComment()
{
    return QStringLiteral("# Dataset root: the folder of this file. The folders below are relative to it.\n");
}

namespace {

// The words of a keypoint name: runs of letters, a capital after a small
// letter starting a new word ("leftEye" is "left" and "Eye").
struct NameWord {
    qsizetype start;
    qsizetype length;
};

// "leftEye" gives "left" and "Eye", "left_eye" gives "left" and "eye", "LEFT" stays one word, and
// "L3" gives "L". Digits and other signs only separate words.
QList<NameWord> nameWords(const QString &name)
{
    QList<NameWord> words;
    qsizetype i = 0;
    while (i < name.size()) {
        if (!name.at(i).isLetter()) {
            ++i;
            continue;
        }
        const qsizetype start = i++;
        // A capital after a capital does not split, so "EYE" is one word, but "eyeL" splits into
        // "eye" and "L".
        while (i < name.size() && name.at(i).isLetter() && !(name.at(i).isUpper() && name.at(i - 1).isLower()))
            ++i;
        words.append({start, i - start});
    }
    return words;
}

// `replacement` in the letter case of `word`: all capitals, a capital first,
// or small letters.
QString inCaseOf(const QString &word, const QString &replacement)
{
    // Example: "LEFT" becomes "RIGHT" and "Left" becomes "Right". A one-letter capital such as "L"
    // takes the second branch and gives "R". `word` is never empty here, since nameWords only
    // yields words of at least one letter.
    if (word.size() > 1 && word == word.toUpper())
        return replacement.toUpper();
    if (word.at(0).isUpper())
        return replacement.at(0).toUpper() + replacement.mid(1);
    return replacement;
}

// The name of the keypoint on the other side, or an empty string when the
// name names no side.
QString otherSideName(const QString &name)
{
    static const QHash<QString, QString> sides = {
        {QStringLiteral("left"), QStringLiteral("right")},
        {QStringLiteral("right"), QStringLiteral("left")},
        {QStringLiteral("l"), QStringLiteral("r")},
        {QStringLiteral("r"), QStringLiteral("l")},
    };
    // Only whole words count, so "leftover" names no side. "left_eye" becomes "right_eye", "l_r"
    // swaps both words into "r_l", and "nose" gives "".
    QString other = name;
    bool swapped = false;
    const QList<NameWord> words = nameWords(name);
    // From the last word back, so that the earlier positions stay valid.
    for (auto it = words.crbegin(); it != words.crend(); ++it) {
        const QString word = name.mid(it->start, it->length);
        const auto side = sides.constFind(word.toLower());
        if (side == sides.cend())
            continue;
        other.replace(it->start, it->length, inCaseOf(word, side.value()));
        swapped = true;
    }
    return swapped ? other : QString();
}

// A name that says nothing of where the keypoint lies: blank, or a number
// with or without the "kp_" of the names made up for keypoints beyond a
// schema ("kp_3").
bool isPlaceholderName(const QString &name)
{
    static const QRegularExpression placeholder(QStringLiteral("^(kp_?)?\\d+$"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = name.trimmed();
    // Placeholder examples: "", "  ", "3", "kp3", "KP_3".
    return trimmed.isEmpty() || placeholder.match(trimmed).hasMatch();
}

// The position of the one name among `names` equal to `other` (exactly, else
// ignoring case); -1 when there is none or more than one.
qsizetype onlyNamed(const QStringList &names, const QString &other)
{
    // An exact match found once wins. An exact match found twice is ambiguous even when some other
    // name matches only without regard to case.
    if (names.count(other) == 1)
        return names.indexOf(other);
    if (names.contains(other))
        return -1;
    qsizetype found = -1;
    for (qsizetype k = 0; k < names.size(); ++k) {
        if (names.at(k).compare(other, Qt::CaseInsensitive) != 0)
            continue;
        if (found >= 0)
            return -1;
        found = k;
    }
    return found;
}

} // namespace

// Builds flip_idx: the index each keypoint takes when the picture is mirrored. ["nose",
// "left_eye", "right_eye"] gives [0, 2, 1]. Any placeholder name, fewer names than `count`, or an
// unpairable side gives no index at all, rather than a partial one.
std::optional<QList<int>> keypointFlipIndex(const QStringList &keypointNames, int count)
{
    if (count <= 0 || keypointNames.size() < count)
        return std::nullopt;
    // Names beyond `count` are ignored, so a longer schema list does not affect the pairing.
    const QStringList names = keypointNames.mid(0, count);
    QList<int> flip(count);
    for (int i = 0; i < count; ++i) {
        if (isPlaceholderName(names.at(i)))
            return std::nullopt;
        flip[i] = i;
    }
    for (int i = 0; i < count; ++i) {
        const QString other = otherSideName(names.at(i));
        if (other.isEmpty())
            continue; // no side: the keypoint stays where it is
        // A side whose other side is missing, or named twice, cannot be
        // mirrored right.
        const qsizetype j = onlyNamed(names, other);
        // Besides a missing or doubled partner, a side name that itself appears twice (onlyNamed
        // of it is not i) leaves the mirror undefined.
        if (j < 0 || j == i || onlyNamed(names, names.at(i)) != i)
            return std::nullopt;
        flip[i] = int(j);
    }
    // Each pair names each other ("left" beside "right" and "Right" does not).
    for (int i = 0; i < count; ++i) {
        if (flip.at(flip.at(i)) != i)
            return std::nullopt;
    }
    return flip;
}

QString yamlKeypointShape(const QStringList &keypointNames, int count)
{
    // Always writes three values per keypoint. flip_idx follows only when keypointFlipIndex could
    // pair all names, e.g. "kpt_shape: [3, 3]" then "flip_idx: [0, 2, 1]".
    QString text = QStringLiteral("kpt_shape: [%1, 3]\n").arg(count);
    const std::optional<QList<int>> flip = keypointFlipIndex(keypointNames, count);
    if (!flip)
        return text;
    QStringList indices;
    for (int index : *flip)
        indices.append(QString::number(index));
    return text + QStringLiteral("flip_idx: [%1]\n").arg(indices.join(QStringLiteral(", ")));
}

// Returns the train, val and test folders in the order splitListDataYaml writes them. `pattern`
// takes the subset name, e.g. "%1/images".
QStringList subsetImageFolders(const QString &pattern, const QStringList &written)
{
    const auto folder = [&](const QString &subset) {
        return written.contains(subset) ? pattern.arg(subset) : QString();
    };
    QStringList folders{folder(QStringLiteral("train")), folder(QStringLiteral("valid")), folder(QStringLiteral("test"))};
    // A missing train reuses valid's folder and a missing valid reuses train's. Written {"train"}
    // gives ["train/images", "train/images", ""], and the empty test entry is left out of the
    // data.yaml.
    if (folders.at(0).isEmpty())
        folders[0] = folders.at(1);
    if (folders.at(1).isEmpty())
        folders[1] = folders.at(0);
    return folders;
}

} // namespace Quillmark
