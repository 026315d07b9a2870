// Uploads of the scene store's geometry arrays into the geometry buffers, by what they have not been given yet.
#pragma once

namespace velmora::foundation {
class IResourceAllocator;
struct Repository;
}  // namespace velmora::foundation

namespace velmora::application {

// Queues the copies of what each of the store's six geometry arrays holds past
// what its buffer has been given (`MeshBuffers::uploaded`), each cut at its
// buffer's end, staged within the allocator's staging budget; the copies run at
// its next flush. The arrays only grow between uploads: one shorter than its
// count is given again from its start. Throws when staging cannot be had, and
// the counts then stay as they were, so the arrays may be cut back to them.
// Nothing happens without geometry buffers.
void upload_new_geometry(foundation::IResourceAllocator& allocator, foundation::Repository& repository);

}  // namespace velmora::application
