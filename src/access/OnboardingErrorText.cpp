/*
 * Turns a caught failure into the text a screen can show, by rethrowing it and matching its type.
 * userMessageOf() reports whether there is such a text, and userMessageOr() puts the caller's
 * fallback in its place when there is none.
 */
#include "access/OnboardingErrorText.h"

#include "app/model/AppModel.h"
#include "platform/Keychain.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "sync/SignupCodeSends.h"
#include "sync/VaultKeys.h"
#include "vault/AttachmentError.h"
#include "vault/CryptoError.h"
#include "vault/LocalStore.h"
#include "vault/SaveFailure.h"
#include "vault/VaultFileSystem.h"

namespace pellum {

std::optional<QString> userMessageOf(std::exception_ptr error)
{
    // A null pointer must be caught here, as rethrowing one is undefined.
    if (!error)
        return std::nullopt;
    try {
        // Rethrowing gives the exception its type back. Handlers are tried from top to bottom, so
        // one for a derived class must stand above one for its base.
        std::rethrow_exception(error);
    } catch (const APIException &e) {
        return e.error().errorDescription();
    } catch (const SignupCodeException &e) {
        return e.errorDescription();
    } catch (const platform::KeychainError &e) {
        return e.message();
    } catch (const AppModel::UnlockException &e) {
        return e.text();
    } catch (const VaultKeys::UnlockException &e) {
        return e.text();
    } catch (const VaultKeys::ChangeException &e) {
        return e.text();
    } catch (const VaultKeys::DeleteException &e) {
        return e.text();
    } catch (const AttachmentException &e) {
        return attachmentErrorText(e.error());
    } catch (const LocalStoreException &e) {
        return e.text();
    } catch (const FileSystemError &e) {
        // This error carries an errno code, which SaveFailure translates into a reason.
        return SaveFailure::ofErrno(e.code()).reason();
    } catch (const CancellationError &) {
        return std::nullopt;
    } catch (const CryptoException &) {
        return std::nullopt;
    } catch (...) {
        // No text of its own: the caller shows its fallback
        // (userMessageOr).
        return std::nullopt;
    }
}

QString userMessageOr(std::exception_ptr error, const QString &fallback)
{
    std::optional<QString> message = userMessageOf(std::move(error));
    // An empty text counts as none, so the user does not get a blank line.
    if (!message || message->isEmpty())
        return fallback;
    return *message;
}

} // namespace pellum
