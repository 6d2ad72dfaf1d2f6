#pragma once

// The feature controllers the model owns. Each is made on first use by the
// factory its subsystem registered (the AI polish when the model starts)
// and kept for the model's life; none exists where the subsystem has no
// factory. When each is called is the model's decision.

#include "app/model/FeatureSeams.h"

#include <functional>
#include <memory>

namespace pellum {

class FeatureRegistry {
public:
    // `context` is asked each time a controller is made.
    FeatureRegistry(FeatureFactories factories, std::function<FeatureContext()> context);
    ~FeatureRegistry();
    FeatureRegistry(const FeatureRegistry &) = delete;
    FeatureRegistry &operator=(const FeatureRegistry &) = delete;

    // Makes the AI polish when its factory exists.
    void createAIPolish();
    // None until createAIPolish, and without a factory.
    AIPolishSeam *aiPolish() const { return aiPolish_.get(); }

    AttachmentCoordinatorSeam *attachmentSync() { return lazily(attachmentSync_, factories_.attachmentSync); }
    VoiceRecorderSeam *recorder() { return lazily(recorder_, factories_.recorder); }
    VoicePlayerSeam *player() { return lazily(player_, factories_.player); }
    ResettableJobSeam *voiceConvert() { return lazily(voiceConvert_, factories_.voiceConvert); }
    ImageImportSeam *imageImports() { return lazily(imageImports_, factories_.imageImports); }
    ImageViewerSeam *imageViewer() { return lazily(imageViewer_, factories_.imageViewer); }
    ResettableJobSeam *exports() { return lazily(exports_, factories_.exports); }
    AttachmentExportSeam *attachmentExports() { return lazily(attachmentExports_, factories_.attachmentExports); }
    ResettableJobSeam *pdfImports() { return lazily(pdfImports_, factories_.pdfImports); }
    ResettableJobSeam *wordImports() { return lazily(wordImports_, factories_.wordImports); }
    ResettableJobSeam *markdownImports() { return lazily(markdownImports_, factories_.markdownImports); }
    ShareManagerSeam *shares() { return lazily(shares_, factories_.shares); }
    BackupSeam *backups() { return lazily(backups_, factories_.backups); }

private:
    template <typename Seam> Seam *lazily(std::unique_ptr<Seam> &slot, const FeatureFactories::Factory<Seam> &factory)
    {
        if (!slot && factory)
            slot = factory(context_());
        return slot.get();
    }

    FeatureFactories factories_;
    std::function<FeatureContext()> context_;
    // Destroyed in the reverse order: the backup first, the attachment
    // coordinator (which the others reach) and the AI polish last.
    std::unique_ptr<AIPolishSeam> aiPolish_;
    std::unique_ptr<AttachmentCoordinatorSeam> attachmentSync_;
    std::unique_ptr<VoiceRecorderSeam> recorder_;
    std::unique_ptr<VoicePlayerSeam> player_;
    std::unique_ptr<ResettableJobSeam> voiceConvert_;
    std::unique_ptr<ImageImportSeam> imageImports_;
    std::unique_ptr<ImageViewerSeam> imageViewer_;
    std::unique_ptr<ResettableJobSeam> exports_;
    std::unique_ptr<AttachmentExportSeam> attachmentExports_;
    std::unique_ptr<ResettableJobSeam> pdfImports_;
    std::unique_ptr<ResettableJobSeam> wordImports_;
    std::unique_ptr<ResettableJobSeam> markdownImports_;
    std::unique_ptr<ShareManagerSeam> shares_;
    std::unique_ptr<BackupSeam> backups_;
};

} // namespace pellum
