#pragma once
// Picture items: their source stream turned into pages, and the preparation
// of a picture or GIF file when it is loaded into an item.

#include "base/bytes.h"

#include <QImage>
#include <vector>

namespace sd {

// Pages of a source stream for a region of rw x rh with an item border:
// every picture of the stream in turn (a GIF contributes its frames), each
// fitted with the crop type into the client size (region less twice the
// border); with a border each page is region-sized with a black margin of
// the border thickness. Nothing when the client size is not positive.
std::vector<QImage> picture_pages(const TBytes& source, int rw, int rh, int border, int crop);

// The source a picture item keeps for a loaded file: colours scaled when a
// factor differs from 1; a picture of more than 4096 pixels and more than 4
// times the region area reduced (keeping its proportion, covering the
// region) with the gamma applied and stored as a bitmap; a scaled picture
// (with the gamma) stored as a bitmap; otherwise the file itself. Empty
// when the file holds no readable picture.
TBytes prepare_pic_source(const TBytes& file, double scale_r, double scale_g, double scale_b, double gamma,
                          int rw, int rh);

}  // namespace sd
