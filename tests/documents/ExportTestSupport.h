#pragma once

// A fake attachment fetch for the export tests: answers per attachment id
// with bytes or an error, and records what was asked.

#include "documents/NoteExporter.h"
#include "sync/APIError.h"
#include "vault/AttachmentError.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace pellum::test {

// What the fake store does for an attachment id: hand over bytes, or fail.
using Answer = std::variant<QByteArray, AttachmentError, APIError, std::runtime_error>;

struct FakeStore {
    std::map<QString, Answer> answers;
    std::vector<QString> fetched; // attachment ids, in order
    // Set: the fetch waits for the event loop once before answering.
    bool slow = false;
    // Set: the fetch waits until it is cleared.
    bool holding = false;
    std::function<void()> onFetch;

    static QCoro::Task<void> fetch(std::shared_ptr<FakeStore> store, QString, QString attachment, QString destination, QString)
    {
        store->fetched.push_back(attachment);
        if (store->onFetch)
            store->onFetch();
        while (store->holding) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(2);
            co_await timer;
        }
        if (store->slow) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(1);
            co_await timer;
        }
        const auto found = store->answers.find(attachment);
        if (found == store->answers.end())
            throw AttachmentException(AttachmentError::notFound);
        const Answer answer = found->second;
        if (const auto *bytes = std::get_if<QByteArray>(&answer)) {
            QFile file(destination);
            if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size())
                throw std::runtime_error("write");
            co_return;
        }
        if (const auto *error = std::get_if<AttachmentError>(&answer))
            throw AttachmentException(*error);
        if (const auto *error = std::get_if<APIError>(&answer))
            throw *error;
        throw std::get<std::runtime_error>(answer);
    }

    NoteExporter::Fetch function(const std::shared_ptr<FakeStore> &self)
    {
        return [self](QString n, QString a, QString d, QString w) { return fetch(self, n, a, d, w); };
    }
};

inline QByteArray jpegBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

} // namespace pellum::test
