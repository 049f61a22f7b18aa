/* The floor of a JPEG-to-JPEG tool: read the file, decode it (libjpeg-turbo,
 * floating-point inverse DCT, 32-bit blue-green-red-x pixels as Tavrin
 * decodes), encode it again (quality 90, floating-point DCT, from the same
 * pixels) and write the result. No processing in between. The raster lies
 * on transparent huge pages (2 MiB aligned, MADV_HUGEPAGE): on a virtual machine a
 * fresh 4 KiB page costs microseconds on first touch, and a floor should not
 * pay what a careful program avoids.
 *
 *   plancher ENTREE.jpg SORTIE.jpg
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <jpeglib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage : plancher ENTREE.jpg SORTIE.jpg\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    fseek(f, 0, SEEK_END);
    const long taille = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* donnees = malloc((size_t)taille);
    if (!donnees || fread(donnees, 1, (size_t)taille, f) != (size_t)taille) {
        perror(argv[1]);
        return 1;
    }
    fclose(f);

    struct jpeg_error_mgr err;
    struct jpeg_decompress_struct d;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, donnees, (unsigned long)taille);
    jpeg_read_header(&d, TRUE);
    d.dct_method = JDCT_FLOAT;
    d.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&d);
    const unsigned larg = d.output_width, haut = d.output_height;
    const size_t octets = (size_t)larg * haut * 4;
    const size_t page = (size_t)2 << 20;
    const size_t arrondi = (octets + page - 1) / page * page;
    unsigned char* pixels = aligned_alloc(page, arrondi);
    if (!pixels) return 1;
#ifdef MADV_HUGEPAGE
    madvise(pixels, arrondi, MADV_HUGEPAGE);
#endif
    while (d.output_scanline < haut) {
        JSAMPROW ligne = pixels + (size_t)d.output_scanline * larg * 4;
        jpeg_read_scanlines(&d, &ligne, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);

    FILE* s = fopen(argv[2], "wb");
    if (!s) {
        perror(argv[2]);
        return 1;
    }
    struct jpeg_compress_struct c;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, s);
    c.image_width = larg;
    c.image_height = haut;
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    c.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < haut) {
        JSAMPROW ligne = pixels + (size_t)c.next_scanline * larg * 4;
        jpeg_write_scanlines(&c, &ligne, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(s);
    free(pixels);
    free(donnees);
    return 0;
}
