// Any text read as a one-time-code import: never a crash, only the import's
// own errors, and every code within the limits it promises.
#include "passwordio/OTPImport.h"
#include "passwords/OtpauthCode.h"

#include <cstdlib>

using namespace pellum;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const OTPParseResult result = parseOTPText(text);
        if (result.codes.size() > kOTPMaxCodes || result.skipped < 0)
            std::abort();
        if (result.batch
            && (result.batch->size < 2 || result.batch->index < 0 || result.batch->index >= result.batch->size))
            std::abort();
        for (const OTPCode &code : result.codes) {
            if (code.secret.isEmpty() || code.digits < 6 || code.digits > 8 || code.period < 1 || code.period > 300)
                std::abort();
            // The written form reads back as the same code.
            if (parseOtpauthCode(otpauthURI(code)) != code)
                std::abort();
        }
    } catch (const OTPImportError &) { }
    return 0;
}
