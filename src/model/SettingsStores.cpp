/*
 * Resolves which settings store holds a value and where a configured model file lies on disk. Each
 * store is built fresh on every call, so nothing is cached between calls. resolveModelPath reads
 * the raw value from the default store, and resolveModelValue adds the program folder, the working
 * folder and the product store's "modelsDir". resolveModelPathFrom then tries those places in a
 * fixed order and returns the first file that exists.
 */
#include "model/SettingsStores.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Quillmark {

namespace {

// The program folder and at most seven of its ancestors are searched for a
// relative model path.
constexpr int foldersSearched = 8;

} // namespace

const QString SettingsStores::themeKey = QStringLiteral("ui/theme");

QSettings SettingsStores::defaultStore()
{
    return QSettings();
}

QSettings SettingsStores::productStore()
{
    return QSettings(QStringLiteral("Quillmark"), QStringLiteral("Quillmark"));
}

QSettings SettingsStores::exportStore()
{
    return QSettings(QStringLiteral("Lumbra"), QStringLiteral("Quillmark"));
}

int SettingsStores::storedTheme()
{
    return defaultStore().value(themeKey, 0).toInt();
}

QString SettingsStores::resolveModelPath(const QString &key)
{
    return resolveModelValue(defaultStore().value(key).toString());
}

QString SettingsStores::resolveModelValue(const QString &value)
{
    // The chosen models folder is read from the product store only; a "modelsDir" key in the
    // default store is never consulted.
    return resolveModelPathFrom(value, QCoreApplication::applicationDirPath(), QDir::currentPath(),
                                productStore().value(QStringLiteral("modelsDir")).toString());
}

namespace {

// `value` below `start` or one of its ancestors: the first that exists.
QString foundAbove(const QString &start, const QString &value)
{
    if (start.isEmpty())
        return {};
    QDir dir(start);
    // Tries the start folder, then its ancestors, until a file is found; cdUp fails at the root
    // and ends early. Example: from /opt/q/bin, "models/a.onnx" is tried in /opt/q/bin, /opt/q,
    // /opt and /, then given up.
    for (int i = 0; i < foldersSearched; ++i) {
        const QString candidate = dir.absoluteFilePath(value);
        if (QFileInfo::exists(candidate))
            return QDir::cleanPath(candidate);
        if (!dir.cdUp())
            break;
    }
    return {};
}

// `name` in `folder`, when it exists there.
QString foundIn(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty())
        return {};
    const QString candidate = QDir::cleanPath(QDir(folder).absoluteFilePath(name));
    return QFileInfo::exists(candidate) ? candidate : QString();
}

} // namespace

QString SettingsStores::resolveModelPathFrom(const QString &value, const QString &appDir, const QString &workDir,
                                             const QString &chosenDir)
{
    if (value.isEmpty())
        return {};
    const QDir app(appDir);
    // An unset or non-folder chosenDir becomes empty, and foundIn returns empty for an empty
    // folder.
    const QString chosen = !chosenDir.isEmpty() && QFileInfo(chosenDir).isDir() ? chosenDir : QString();
    if (QFileInfo(value).isRelative()) {
        for (const QString &start : {appDir, workDir}) {
            const QString found = foundAbove(start, value);
            if (!found.isEmpty())
                return found;
        }
        // "models/..." names a file of the models folder, which may be the
        // one chosen by hand, whatever its name.
        const QString inModels = QDir::cleanPath(value);
        const QString prefix = QStringLiteral("models/");
        if (inModels.startsWith(prefix)) {
            const QString found = foundIn(chosen, inModels.mid(prefix.size()));
            if (!found.isEmpty())
                return found;
        }
        // Found nowhere, the path is still made absolute, so the caller gets a path even to a
        // missing file.
        return QDir::cleanPath(app.absoluteFilePath(value));
    }
    // An existing absolute path comes back as given, not cleaned.
    if (QFileInfo::exists(value))
        return value;
    const QString name = QFileInfo(value).fileName();
    const QString fallback = app.absolutePath() + QStringLiteral("/models/") + name;
    if (QFileInfo::exists(fallback))
        return fallback;
    if (!workDir.isEmpty()) {
        const QString found = foundIn(workDir + QStringLiteral("/models"), name);
        if (!found.isEmpty())
            return found;
    }
    const QString found = foundIn(chosen, name);
    // Found nowhere, the absolute value comes back unchanged.
    return found.isEmpty() ? value : found;
}

} // namespace Quillmark
