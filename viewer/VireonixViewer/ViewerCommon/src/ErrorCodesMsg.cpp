/*
 * Turns a numeric error code into a translated message box and a log line. showErrorMessage()
 * first drops the silent codes, then looks the code up in a constant table, falling back to a
 * default entry, builds the text from the entry and the caller's detail, and shows a box of the
 * entry's kind. Critical entries go through showErrorDetailBox(), which callers can also use
 * directly with their own title and text. Some entries end with sig_resetErrorCodes, sent only
 * after the box is closed. The tables hold untranslated source strings; translation happens when a
 * message is shown.
 */
#include <viewercommon/ErrorCodesMsg.h>

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>

namespace {

// Selects the icon of the box and the level of the log line. Critical messages take the route
// through showErrorDetailBox(); the other two are logged and shown directly in showErrorMessage().
enum class Kind { Critical, Information, Warning };

// One row of the message table. Rows are filled by position, so a field added or moved here means
// changing every row of kMessages and kDefaultMessage too.
struct CodeMessage
{
    // Looked up from the top of the table, so with two rows of the same code only the first would
    // be used.
    int code;
    // Source string for the translation, used as the window title and as the start of the log
    // line. Trailing spaces are part of the translation key, so trimming one here loses its
    // existing translation.
    const char* title;
    Kind kind;
    // Used when the caller gives an empty detail. May be null only in a row with detailIsText set,
    // where it is not read.
    const char* text;           // without a detail
    // Used when there is a detail. A row without the placeholder keeps its fixed text: code 850
    // shows the same words with or without a detail, and the detail is then neither shown nor
    // logged.
    const char* textWithDetail; // "%1" stands for the detail
    // Checked before the two texts, so it wins over both of them.
    bool detailIsText;          // the detail itself is the whole text
    // When set, sig_resetErrorCodes follows once the box is closed.
    bool resetsErrorCodes;
};

// Each string is wrapped in QT_TRANSLATE_NOOP, which only marks it for the translation tools and
// leaves the plain literal in the table; translated() does the lookup later. The context name must
// be the same in both places. The loading codes 100 to 104 and also 810 and 910 ask for the reset
// signal, the others do not. Code 822 has no texts of its own, since its detail is the message.
// The order of the rows matters only for equal codes, and there are none.
const CodeMessage kMessages[] = {
    {100, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data Loading "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "An error occured.\nThe file could not be loaded successfully."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "An error occured.\nThe file could not be loaded successfully. \n\nError message: \n%1"), false, true},
    {101, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data Loading "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "The selected files have different sampling rates and could therefore not be loaded.\nPlease select files with the same sampling rate."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "The selected files have different sampling rates and could therefore not be loaded.\nPlease select files with the same sampling rate. \n\nError message: \n%1"), false, true},
    {102, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data Loading "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "The selected files have different reference electrodes and could therefore not be loaded.\nPlease select files with the same reference electrode."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "The selected files have different reference electrodes and could therefore not be loaded.\nPlease select files with the same reference electrode. \n\nError message: \n%1"), false, true},
    {103, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data Loading "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "This file could not be opened, because it has to many channels. Only files with up to 260 channels are supported."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "This file could not be opened, because it has to many channels. Only files with up to 260 channels are supported."), false, true},
    {104, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data Loading "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "PAUSE mode of MobergCNS has been detected for this recording.\nPAUSE and RESUME modes of Moberg are not supported by corvane."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "PAUSE mode of MobergCNS has been detected for this recording.\nPAUSE and RESUME modes of Moberg are not supported by corvane."), false, true},
    {200, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from filter. \nData was not loaded successfully."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from filter. \nData was not loaded successfully. \n\nError message: \n%1"), false, false},
    {202, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from filter - filter could not be applied to data \nData was not loaded successfully."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from filter - filter could not be applied to data \nData was not loaded successfully. \n\nError message: \n%1"), false, false},
    {210, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from montage. \nData was not loaded successfully."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from montage. \nData was not loaded successfully. \n\nError message: \n%1"), false, false},
    {211, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from montage - Error during loading montages \nData was not loaded successfully."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from montage - Error during loading montages \nData was not loaded successfully. \n\nError message: \n%1"), false, false},
    {220, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from buffer error - \nData was not loaded successfully."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data from buffer error - \nData was not loaded successfully. \n\nError message: \n%1"), false, false},
    {230, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo: failed to create Clarivo object."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo: failed to create Clarivo object. \n\nError message: \n%1"), false, false},
    {231, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo: invalid sampling rate."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo: invalid sampling rate. \n\nError message: \n%1"), false, false},
    {232, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo: Reference electrode is undefined."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo: Reference electrode is undefined. \n\nError message: \n%1"), false, false},
    {233, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo: Clarivo-API call returned error."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo: Clarivo-API call returned error. \n\nError message: \n%1"), false, false},
    {234, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo: logical error."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo: logical error. \n\nError message: \n%1"), false, false},
    {240, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data in downsampling error - \nData was not loaded successfully."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "There was an error while loading data in downsampling error - \nData was not loaded successfully. \n\nError message: \n%1"), false, false},
    {300, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Pluginmanager stopped "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Pluginmanager has stopped working, caused by an internal error."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "Pluginmanager has stopped working, caused by an internal error."), false, false},
    {400, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram Plot exception caught "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram analysis caught an exception."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram analysis caught an exception. Error message: "), false, false},
    {401, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram Plot calculation "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram analysis stopped due a critical error."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram analysis stopped due a critical error. Error message: "), false, false},
    {402, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram configuration "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram configuration reported an critical error."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram configuration reported an critical error. Error message: "), false, false},
    {403, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram GUI "), Kind::Critical, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram GUI reported an critical error."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "Spectrogram GUI reported an critical error. Error message: "), false, false},
    {810, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "), Kind::Information, QT_TRANSLATE_NOOP("ErrorCodesMsg", "None of the channels in the current recording is matching the selected montage. \nPlease select another montage in the montage list."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "None of the channels in the current recording is matching the selected montage. \nPlease select another montage in the montage list."), false, true},
    {820, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "), Kind::Information, QT_TRANSLATE_NOOP("ErrorCodesMsg", "The recording you are trying to open seems to be from an unsupported file format. \nPlease try another recording."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "The recording you are trying to open seems to be from an unsupported file format. \nPlease try another recording. \n\nError message: \n%1"), false, false},
    {821, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "), Kind::Information, QT_TRANSLATE_NOOP("ErrorCodesMsg", "The loaded recording seems to be below BSF Format Version 1.04. It contains no information about the channel labels and channel types. The file will be opened with syntetic labels.\n\nAll plugins are disabled for this file and cannot be started. "), QT_TRANSLATE_NOOP("ErrorCodesMsg", "The loaded recording seems to be below BSF Format Version 1.04. It contains no information about the channel labels and channel types. The file will be opened with syntetic labels.\n\nAll plugins are disabled for this file and cannot be started. "), false, false},
    {822, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "), Kind::Information, nullptr, nullptr, true, false},
    {830, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "), Kind::Information, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo is inactive because all channels in the data-source are no EEG channels or have non-standard EEG electrode labels. \nClarivo requires standard EEG electrode names."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "Clarivo is inactive because all channels in the data-source are no EEG channels or have non-standard EEG electrode labels. \nClarivo requires standard EEG electrode names. \nError message: \n%1"), false, false},
    {840, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Data loading "), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Filter - samplingrate of recording not supported \nData was not loaded successfully. Please try another recording."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "Filter - samplingrate of recording not supported \nData was not loaded successfully. Please try another recording.  \n\nError message: \n%1"), false, false},
    {850, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface error"), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Unable to connect to Distributor. Plugins cannot be started. "), QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Unable to connect to Distributor. Plugins cannot be started. "), false, false},
    {851, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface error"), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Unable to disconnect from Distributor."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Unable to disconnect from Distributor."), false, false},
    {852, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface"), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Plugin can not be started. Please check if you are connected to Distributor. "), QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Plugin can not be started. Please check if you are connected to Distributor. "), false, false},
    {853, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface"), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Could not retrieve plugin information. Please check if you are connected to Distributor. "), QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Could not retrieve plugin information. Please check if you are connected to Distributor. "), false, false},
    {856, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface"), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped.  \n\nError message: \n%1"), false, false},
    {857, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface"), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped.  \n\nError message: \n%1"), false, false},
    {859, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface"), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped.  \n\nError message: \n%1"), false, false},
    {860, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface"), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped.  \n\nError message: \n%1"), false, false},
    {861, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface"), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped.  \n\nError message: \n%1"), false, false},
    {862, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface"), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped.  \n\nError message: \n%1"), false, false},
    {863, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Plugin "), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "VelkInterface - Calling the VelkInterface failed. Plugin has stopped.  \n\nError message: \n%1"), false, false},
    // A report's image series that cannot be served; the detail says which and why. It resets the
    // last error, so that the next refused series is shown too.
    {910, QT_TRANSLATE_NOOP("ErrorCodesMsg", "EEG images "), Kind::Warning, QT_TRANSLATE_NOOP("ErrorCodesMsg", "The EEG images for the report could not be generated."), QT_TRANSLATE_NOOP("ErrorCodesMsg", "The EEG images for the report could not be generated. \n\nError message: \n%1"), false, true},
};

// Codes that show no box.
const int kSilentCodes[] = {831, 832, 864, 865, 866, 1000};

// Stands in for a code that is neither silent nor in the table. Its own code 0 is not compared
// with anything. The text speaks of termination, but showing it only opens the box: control
// returns to the caller afterwards, and no reset signal is sent.
const CodeMessage kDefaultMessage = {
    0, QT_TRANSLATE_NOOP("ErrorCodesMsg", "Critical error "), Kind::Critical,
    QT_TRANSLATE_NOOP("ErrorCodesMsg", "Something went terribly wrong. The application will be terminated."),
    QT_TRANSLATE_NOOP("ErrorCodesMsg", "Something went terribly wrong. The application will be terminated."), false,
    false};

// Looks a table string up in the translators installed at the time of the call; without a matching
// translation Qt hands back the source text. The context has to equal the one in the
// QT_TRANSLATE_NOOP marks, or no lookup would succeed.
QString translated(const char* text)
{
    return QCoreApplication::translate("ErrorCodesMsg", text);
}

} // namespace

ErrorCodesMsg::~ErrorCodesMsg() = default;

// Blocks until the user closes the box, while the box's own event loop keeps handling other
// events. This object is used again after that, for the signal, so it must not be deleted from a
// handler that runs while the box is open.
void ErrorCodesMsg::showErrorMessage(int errorCode, QWidget* parent, QString detail)
{
    // Silent codes leave before anything is logged or shown and before the reset signal. Without
    // this check they would fall through to the default message, as they have no row in the table.
    for (int silent : kSilentCodes)
        if (errorCode == silent)
            return;
    // Starting from the default entry means the pointer is never null, whatever code comes in. It
    // points into constant data, so it stays valid while the box is open.
    const CodeMessage* message = &kDefaultMessage;
    for (const CodeMessage& candidate : kMessages) {
        if (candidate.code == errorCode) {
            message = &candidate;
            break;
        }
    }
    const QString title = translated(message->title);
    QString text;
    // The three cases in order: code 822 with detail "abc" shows just "abc"; code 820 with an
    // empty detail shows its plain text; code 820 with "abc" shows the text ending in "Error
    // message:" and "abc" on the next line. The first test has to come first, because row 822 has
    // null texts. With an empty detail, 822 shows a box without text.
    if (message->detailIsText)
        text = detail;
    else if (detail.isEmpty())
        text = translated(message->text);
    else
        text = translated(message->textWithDetail).replace(QLatin1String("%1"), detail);

    // There is no default branch: a new Kind without a case here would show no box, yet could
    // still send the reset signal below.
    switch (message->kind) {
    case Kind::Critical:
        // The detail is handed on as well, and the called method adds it as a line of its own. For
        // code 300 with detail "abc" the fixed text is followed by "ErrorMessage: abc". Logging
        // happens there too, so this branch has none.
        showErrorDetailBox(parent, detail, title, text);
        break;
    case Kind::Information:
        // Logged before the box opens, so the message is in the log even while the box still waits
        // for the user. noquote() writes the text without quotation marks and escapes, so its line
        // breaks stay real ones.
        qInfo().noquote() << title + QLatin1String(": ") + text;
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
        break;
    case Kind::Warning:
        qWarning().noquote() << title + QLatin1String(": ") + text;
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
        break;
    }
    // Comes after the box has returned, so receivers react only once the user has closed it. Sent
    // earlier, a reset could let a further error be reported while this box is still open.
    if (message->resetsErrorCodes)
        emit sig_resetErrorCodes();
}

// Also usable on its own: the title and text are shown as given, without translation, and no reset
// signal is sent from here. The strings are passed by value, so adding to the text does not change
// the caller's copy.
void ErrorCodesMsg::showErrorDetailBox(QWidget* parent, QString detail, QString title, QString text)
{
    // An empty detail adds nothing, not even the line break. Only the label is translated; the
    // detail is shown as the caller wrote it.
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + QCoreApplication::translate("ErrorCodesMsg", "ErrorMessage: ") + detail;
    // The log line is built after the detail was added, so it holds the same text as the box.
    qCritical().noquote() << title + QLatin1String(": ") + text;
    // OK is the only button, so there is no answer to read and the result is dropped. NoButton as
    // the default leaves the choice of default button to Qt.
    QMessageBox::critical(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}
