/*
 * Stores the factories and the context source, and builds the one controller that is not made
 * lazily.
 */
#include "app/model/FeatureRegistry.h"

#include <utility>

namespace pellum {

FeatureRegistry::FeatureRegistry(FeatureFactories factories, std::function<FeatureContext()> context)
    : factories_(std::move(factories))
    , context_(std::move(context))
{ }

FeatureRegistry::~FeatureRegistry() = default;

void FeatureRegistry::createAIPolish()
{
    // A second call replaces the controller, ending pointers handed out before.
    if (factories_.aiPolish)
        aiPolish_ = factories_.aiPolish(context_());
}

} // namespace pellum
