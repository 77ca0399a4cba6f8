// Textures in OpenGL for image previews (the host installs this as the
// upload seam; it needs the window's GL context current).
#pragma once

#include <memory>
#include <string>

#include "gui/app.hpp"

namespace korvan {

// Straight-alpha RGBA uploaded as a linear-filtered, edge-clamped texture
// without mipmaps; nothing for an empty or inconsistent image.
std::unique_ptr<Texture> upload_gl_texture(const std::string& name, const ImagePreviewData& image);

}  // namespace korvan
