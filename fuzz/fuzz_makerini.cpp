// Fuzzing of the reader of the maker's contact file (Maker.ini) and of what
// the about box makes of its fields: the about text, the web page link and
// the mail link. The input is the file's bytes.
#include <cstddef>
#include <cstdint>

#include <QUrl>

#include "fuzzinput.h"
#include "shell/aboutinfo.h"

using namespace kelvora;
using namespace kelvora::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteScratch(data, size)) return 0;
    TMakerContacts contacts;
    contacts.company = QStringLiteral("before");
    if (!LoadMakerContacts(ScratchPath(), contacts)) {
        Check(contacts.company == QStringLiteral("before"));   // a failed read takes nothing
        return 0;
    }
    (void)AboutText(contacts);
    (void)WebPageUrl(contacts.web);
    (void)MailtoUrl(contacts.salesEmail, contacts.company);
    return 0;
}
