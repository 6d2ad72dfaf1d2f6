#pragma once

// The feature controllers the model owns. Each is made on first use by the
// factory its subsystem registered (the AI polish when the model starts)
// and kept for the model's life; none exists where the subsystem has no
// factory. When each is called is the model's decision.

#include "app/model/ModelFeatures.h"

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
    AIPolishFeature *aiPolish() const { return aiPolish_.get(); }

    AttachmentCoordinatorFeature *attachmentSync() { return lazily(attachmentSync_, factories_.attachmentSync); }
    VoiceRecorderFeature *recorder() { return lazily(recorder_, factories_.recorder); }
    VoicePlayerFeature *player() { return lazily(player_, factories_.player); }
    ResettableJobFeature *voiceConvert() { return lazily(voiceConvert_, factories_.voiceConvert); }
    ImageImportFeature *imageImports() { return lazily(imageImports_, factories_.imageImports); }
    ImageViewerFeature *imageViewer() { return lazily(imageViewer_, factories_.imageViewer); }
    ResettableJobFeature *exports() { return lazily(exports_, factories_.exports); }
    AttachmentExportFeature *attachmentExports() { return lazily(attachmentExports_, factories_.attachmentExports); }
    ResettableJobFeature *pdfImports() { return lazily(pdfImports_, factories_.pdfImports); }
    ResettableJobFeature *wordImports() { return lazily(wordImports_, factories_.wordImports); }
    ResettableJobFeature *markdownImports() { return lazily(markdownImports_, factories_.markdownImports); }
    ShareManagerFeature *shares() { return lazily(shares_, factories_.shares); }
    // The share manager if it was made (none is made for this).
    ShareManagerFeature *sharesIfMade() const { return shares_.get(); }
    BackupFeature *backups() { return lazily(backups_, factories_.backups); }
    const FeatureSheets &sheets() const { return factories_.sheets; }

private:
    template <typename Feature>
    Feature *lazily(std::unique_ptr<Feature> &slot, const FeatureFactories::Factory<Feature> &factory)
    {
        if (!slot && factory)
            slot = factory(context_());
        return slot.get();
    }

    FeatureFactories factories_;
    std::function<FeatureContext()> context_;
    // Destroyed in the reverse order: the backup first, the attachment
    // coordinator (which the others reach) and the AI polish last.
    std::unique_ptr<AIPolishFeature> aiPolish_;
    std::unique_ptr<AttachmentCoordinatorFeature> attachmentSync_;
    std::unique_ptr<VoiceRecorderFeature> recorder_;
    std::unique_ptr<VoicePlayerFeature> player_;
    std::unique_ptr<ResettableJobFeature> voiceConvert_;
    std::unique_ptr<ImageImportFeature> imageImports_;
    std::unique_ptr<ImageViewerFeature> imageViewer_;
    std::unique_ptr<ResettableJobFeature> exports_;
    std::unique_ptr<AttachmentExportFeature> attachmentExports_;
    std::unique_ptr<ResettableJobFeature> pdfImports_;
    std::unique_ptr<ResettableJobFeature> wordImports_;
    std::unique_ptr<ResettableJobFeature> markdownImports_;
    std::unique_ptr<ShareManagerFeature> shares_;
    std::unique_ptr<BackupFeature> backups_;
};

} // namespace pellum
