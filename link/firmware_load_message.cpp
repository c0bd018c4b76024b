/*
 * Turns the error code of a finished load into the Italian text for the error box, naming the
 * device wherever a case below applies. The texts follow how far the load got: the port could not
 * be used, no bootloader answered, the load broke off, or the new program did not show itself
 * after a verified write.
 */
#include "link/firmware_load_message.h"

namespace boardlink {

QString firmwareLoadMessage(const flash::LoadResult& result, const QString& device) {
    using flash::LoadError;
    // Shared opening of the three cases in which something other than a bootloader, or nothing at
    // all, was heard; each adds its own likely cause.
    const QString none = QStringLiteral("Nessun bootloader risponde su %1: ").arg(device);
    switch (result.error) {
        // A successful load has no message; firmwareLoadEnded() asks for one only when the result
        // is not ok.
        case LoadError::None:
            return QString();
        case LoadError::NoSuchPort:
            return QStringLiteral("La porta %1 non esiste (la scheda è collegata?).").arg(device);
        case LoadError::PortDenied:
            return QStringLiteral(
                       "Questo utente non può usare %1 (su Debian, entrare nel gruppo "
                       "dialout).")
                .arg(device);
        case LoadError::PortBusy:
            return QStringLiteral("La porta %1 è occupata da un altro programma.").arg(device);
        case LoadError::PortUnusable:
            return QStringLiteral("La porta %1 non si può usare come porta seriale.").arg(device);
        case LoadError::NoAnswer:
            return none + QStringLiteral(
                              "non è tornato nulla (nessuna scheda su questa porta, o una "
                              "scheda senza bootloader).");
        // Here the port and the board both work, since the firmware itself replied. What is left
        // is a missing bootloader or a board that does not reset when the port opens, which the
        // reset button can make up for.
        case LoadError::FirmwareAnswer:
            return none + QStringLiteral(
                              "la scheda esegue il firmware BJT e nessun bootloader lo "
                              "precede: la scheda non ne ha, o il suo reset all'apertura "
                              "è disattivato (allora premere il suo pulsante di reset "
                              "all'inizio del caricamento).");
        case LoadError::ForeignAnswer:
            return none + QStringLiteral(
                              "ha mandato byte che nessun bootloader manda (un altro "
                              "dispositivo o programma dietro questa porta, o un "
                              "bootloader a un'altra velocità).");
        case LoadError::WrongChip:
            return QStringLiteral(
                       "Il bootloader su %1 non riporta un ATmega328P: il firmware non è "
                       "per questo chip.")
                .arg(device);
        // In this case and the next the program memory may be incomplete or wrong, so the text
        // tells the user to load again.
        case LoadError::LostBootloader:
            return QStringLiteral(
                       "Il bootloader su %1 ha smesso di rispondere durante il "
                       "caricamento: la scheda è stata scollegata o riavviata; caricare "
                       "di nuovo.")
                .arg(device);
        case LoadError::VerifyMismatch:
            return QStringLiteral(
                       "La verifica su %1 non è riuscita: la memoria della scheda non "
                       "contiene ciò che è stato scritto e il suo programma è "
                       "danneggiato; caricare di nuovo.")
                .arg(device);
        // From here on the image was written and verified, so the texts do not ask for another
        // load.
        case LoadError::NoNewProgram:
            return QStringLiteral(
                       "Firmware scritto e verificato su %1, ma il nuovo programma non "
                       "risponde.")
                .arg(device);
        case LoadError::LostBoard:
            return QStringLiteral(
                       "Firmware scritto e verificato su %1, poi la scheda è sparita "
                       "mentre il nuovo programma partiva (scollegata?): ricollegarla e "
                       "vedere se risponde.")
                .arg(device);
    }
    // The switch has no default, which lets a compiler warn about an enumerator without a case; a
    // value that matches none gets the loader's own text.
    return result.message;
}

}  // namespace boardlink
