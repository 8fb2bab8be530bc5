// PDF through cairo: each page's ink becomes a 1-bit mask painted black at 72/240 of a
// point per pixel, with nearest-neighbour sampling, so the document holds the dots
// themselves as a stencil image (no smoothing, no resampling) at the printout's size.
#include "pc/cups/pdf_page.h"

#include <cairo-pdf.h>
#include <cairo.h>

namespace pc::cups {
namespace {

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// The ink of a page as a cairo A1 surface (1 = ink); its bits follow the machine's byte
// order within each 32-bit word.
cairo_surface_t* ink_mask(const escp::page& sheet, std::vector<uint32_t>& bits) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A1, escp::PAGE_WIDTH);
    const size_t words = size_t(stride) / 4;
    bits.assign(words * escp::PAGE_HEIGHT, 0);
    for (int y = 0; y < escp::PAGE_HEIGHT; ++y) {
        const uint8_t* row = &sheet.ink[size_t(y) * escp::PAGE_WIDTH];
        uint32_t* out = &bits[words * size_t(y)];
        for (int x = 0; x < escp::PAGE_WIDTH; ++x) {
            if (!row[x]) continue;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            out[x >> 5] |= 0x80000000u >> (x & 31);
#else
            out[x >> 5] |= 1u << (x & 31);
#endif
        }
    }
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bits.data()), CAIRO_FORMAT_A1,
                                               escp::PAGE_WIDTH, escp::PAGE_HEIGHT, stride);
}

}  // namespace

bool write_pdf(const std::vector<escp::page>& pages, const paper_size& paper, const std::string& title,
               std::vector<uint8_t>& pdf, std::string& error) {
    pdf.clear();
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &pdf, paper.width_pt, paper.height_pt);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "quarlen");
    cairo_t* cr = cairo_create(surface);
    // cairo may read a mask's pixels as late as the end of the document, so each page's
    // stay until then.
    std::vector<std::vector<uint32_t>> bits(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        const escp::page& sheet = pages[i];
        if (!sheet.ink.empty()) {
            cairo_surface_t* mask = ink_mask(sheet, bits[i]);
            cairo_save(cr);
            cairo_scale(cr, 72.0 / escp::PAGE_DPI, 72.0 / escp::PAGE_DPI);
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_mask(cr, pattern);
            cairo_pattern_destroy(pattern);
            cairo_restore(cr);
            cairo_surface_destroy(mask);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot write the PDF page: ") + cairo_status_to_string(status);
        pdf.clear();
        return false;
    }
    return true;
}

}  // namespace pc::cups
