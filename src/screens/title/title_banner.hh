// The title banner: the frame of blue blocks, the product, project and notice
// lines, the blinking maker's name on the top bar and the shadowed box in which
// the product's name is spelled out, one low tone per item.
#pragma once

namespace okq {

// Draws the banner in rows 1 to 11 and runs the animation. Leaves the text
// window on rows 1 to 12, the colour 1 on 7 and the cursor on row 7, column
// 45; the last tone may still be sounding.
void showTitleBanner();

}  // namespace okq
