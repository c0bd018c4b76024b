#pragma once
// Qt's own texts (the standard buttons, the file dialog) in the user's language.

namespace platform {

// Installs Qt's shipped translation for the user's language into the running application, so
// that Qt's dialogs do not speak English beside the program's own Italian captions. Silent
// where Qt ships none for that language (or none is installed): Qt's texts stay English.
void loadQtTranslations();

}  // namespace platform
