/*
 * Loads the translation of Qt's own texts for the default locale and installs it in the
 * application, which must already exist.
 */
#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace platform {

void loadQtTranslations() {
    // Owned by the application, which outlives every window.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // The search goes from the specific name to the general one, for example qtbase_it_IT and then
    // qtbase_it. A translator that loaded nothing is deleted at once.
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

}  // namespace platform
