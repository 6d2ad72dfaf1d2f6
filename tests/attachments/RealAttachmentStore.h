#pragma once

// The attachment coordinator as the program makes it: its store in a
// folder of the test's, on the real file system, for the tests that follow
// what reaches a disk.

#include "app/model/ModelFeatures.h"
#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentManager.h"

#include <QString>

#include <memory>
#include <utility>

namespace pellum::test {

// The factory of that coordinator; `files` are the store's file steps.
inline FeatureFactories::Factory<AttachmentCoordinatorFeature> realAttachmentStore(
    QString folder, AttachmentFileSystem &files = AttachmentFileSystem::standard())
{
    return [folder = std::move(folder), &files](const FeatureContext &context)
               -> std::unique_ptr<AttachmentCoordinatorFeature> {
        auto manager = std::make_unique<AttachmentManager>(
            folder, context.attachmentClient, context.now, VaultFileSystem::standard(), files);
        AttachmentCoordinator::Hooks hooks { context.currentVault, context.isTextSyncRunning,
            context.onSessionExpired, context.onAttachmentNotice };
        return std::make_unique<AttachmentCoordinator>(std::move(manager), std::move(hooks));
    };
}

} // namespace pellum::test
