#pragma once

#include <QSettings>
#include <QString>

namespace Quillmark {

// The program's three settings stores and the rules for the values several
// windows share: the stored theme and where a configured model file lies.
//   default store: organisation and application set on the application object;
//   product store: "Quillmark"/"Quillmark" (models folder, a few last-used folders);
//   export store:  "Lumbra"/"Quillmark" (the last package-export folder).
// Each store keys its values apart; the same key in two stores is two values.
class SettingsStores {
public:
    static QSettings defaultStore();
    static QSettings productStore();
    static QSettings exportStore();

    // "ui/theme" of the default store: 0 light, 1 dark; 0 when unset.
    static const QString themeKey;
    static int storedTheme();

    // The absolute path of the model configured under a key of the default
    // store ("models/sam", ...), or empty when the key is unset. Every model
    // key follows one rule, and it looks where the AI dialogs list models: the
    // program folder, the working folder and the models folder chosen by hand.
    static QString resolveModelPath(const QString &key);
    // The same rule for a value as the user gave it (a row of the settings).
    static QString resolveModelValue(const QString &value);
    // The rule with its places given: a relative path is looked for in the
    // program folder and up to seven of its ancestors, then in the working
    // folder and as many of its ancestors, then, for a path "models/<rest>",
    // as <rest> in the chosen models folder; found nowhere, it is made absolute
    // against the program folder. An absolute path to a missing file falls back
    // to a file of its name in the "models/" folder of the program folder, then
    // of the working folder, then in the chosen models folder.
    static QString resolveModelPathFrom(const QString &value, const QString &appDir,
                                        const QString &workDir = QString(), const QString &chosenDir = QString());
};

} // namespace Quillmark
