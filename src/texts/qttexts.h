#pragma once

class QTranslator;

// Qt's own texts (socket errors, the buttons of its boxes, the command line's
// help and refusals) in Russian, from the system's Qt translations, whatever
// the machine's locale. Installed on the application, which owns it; null
// when the catalogue is missing. Qt Core only: the computer player loads it too.
QTranslator *InstallQtTranslations();
