#pragma once
// Photo metadata for test files: a JPEG stream given EXIF (orientation,
// date, camera, GPS, focal length, thumbnail), XMP, IPTC, a comment and an
// ICC profile with the metadata library, as a camera or a phone would write
// them; damaged EXIF blocks put in by hand; and reading a saved file's
// metadata back.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <exiv2/exiv2.hpp>

namespace tavrin::test {

// What a phone writes; every field can be left out.
struct champs_photo {
    long orientation = -1;        // below 0: no Orientation tag; any other value is written as it is
    bool appareil = true;         // make, model, date, GPS position, focal lengths
    bool plan_focal = false;      // focal-plane resolution (mm-based unit)
    bool vignette = false;        // an embedded thumbnail
    std::string description;      // ImageDescription, when not empty
    std::string xmp;              // XMP packet written as it is (even unreadable)
    bool iptc = false;            // IPTC keywords and caption
    std::string commentaire;      // JPEG comment
    std::vector<std::uint8_t> icc;  // ICC profile
};

inline constexpr const char* date_photo = "2024:05:17 14:03:27";
inline constexpr const char* modele_photo = "Boitier 7 Pro";
inline constexpr const char* marque_photo = "Optique Tavrin";

// An XMP packet with an orientation, dimensions and a title.
inline std::string paquet_xmp(int orientation) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
           "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "tiff:Orientation=\"" + std::to_string(orientation) + "\" exif:PixelXDimension=\"4000\" "
           "exif:PixelYDimension=\"3000\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Façade est</rdf:li>"
           "</rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// A profile-shaped block of n bytes (n >= 128): its size in the header, the
// "acsp" signature, the rest a pattern.
inline std::vector<std::uint8_t> profil_icc(std::size_t n) {
    std::vector<std::uint8_t> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    p[0] = static_cast<std::uint8_t>(n >> 24);
    p[1] = static_cast<std::uint8_t>(n >> 16);
    p[2] = static_cast<std::uint8_t>(n >> 8);
    p[3] = static_cast<std::uint8_t>(n);
    p[36] = 'a';
    p[37] = 'c';
    p[38] = 's';
    p[39] = 'p';
    return p;
}

inline std::vector<std::uint8_t> octets_de(Exiv2::BasicIo& io) {
    if (io.open() != 0) throw std::runtime_error("flux illisible");
    Exiv2::IoCloser fermer(io);
    std::vector<std::uint8_t> v(static_cast<std::size_t>(io.size()));
    if (!v.empty()) io.read(v.data(), static_cast<long>(v.size()));
    return v;
}

// The stream jpeg with the metadata of c (written by the metadata library).
inline std::vector<std::uint8_t> avec_metadonnees(const std::vector<std::uint8_t>& jpeg, const champs_photo& c,
                                                  const std::vector<std::uint8_t>& vignette = {}) {
    Exiv2::XmpParser::initialize();
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
    Exiv2::ExifData ed;
    if (c.orientation >= 0) ed["Exif.Image.Orientation"] = static_cast<std::uint16_t>(c.orientation);
    if (c.appareil) {
        ed["Exif.Image.Make"] = marque_photo;
        ed["Exif.Image.Model"] = modele_photo;
        ed["Exif.Photo.DateTimeOriginal"] = date_photo;
        ed["Exif.Photo.FocalLength"] = Exiv2::Rational(47, 10);
        ed["Exif.Photo.FocalLengthIn35mmFilm"] = static_cast<std::uint16_t>(26);
        ed["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(4000);
        ed["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(3000);
        ed["Exif.GPSInfo.GPSVersionID"] = "2 2 0 0";
        ed["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        Exiv2::Value::AutoPtr lat = Exiv2::Value::create(Exiv2::unsignedRational);
        lat->read("48/1 51/1 2400/100");
        ed.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), lat.get());
        ed["Exif.GPSInfo.GPSLongitudeRef"] = "E";
        Exiv2::Value::AutoPtr lon = Exiv2::Value::create(Exiv2::unsignedRational);
        lon->read("2/1 21/1 300/100");
        ed.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), lon.get());
    }
    if (c.plan_focal) {
        ed["Exif.Photo.FocalPlaneXResolution"] = Exiv2::Rational(2000, 7);  // pixels per mm
        ed["Exif.Photo.FocalPlaneYResolution"] = Exiv2::Rational(2000, 7);
        ed["Exif.Photo.FocalPlaneResolutionUnit"] = static_cast<std::uint16_t>(4);
    }
    if (!c.description.empty()) ed["Exif.Image.ImageDescription"] = c.description;
    if (c.vignette && !vignette.empty()) {
        Exiv2::ExifThumb(ed).setJpegThumbnail(vignette.data(), static_cast<long>(vignette.size()));
    }
    image->setByteOrder(Exiv2::bigEndian);  // as many cameras write it
    image->setExifData(ed);
    if (!c.xmp.empty()) {
        image->setXmpPacket(c.xmp);
        image->writeXmpFromPacket(true);
    }
    if (c.iptc) {
        Exiv2::IptcData id;
        id["Iptc.Application2.Keywords"] = "facade";
        id["Iptc.Application2.Caption"] = "Rue des Arts, vue de biais";
        image->setIptcData(id);
    }
    if (!c.commentaire.empty()) image->setComment(c.commentaire);
    if (!c.icc.empty()) {
        Exiv2::DataBuf p(c.icc.data(), static_cast<long>(c.icc.size()));
        image->setIccProfile(p, false);
    }
    image->writeMetadata();
    return octets_de(image->io());
}

// The stream with a segment (marker, then the bytes given) put right after
// the start-of-image marker.
inline std::vector<std::uint8_t> avec_segment(const std::vector<std::uint8_t>& jpeg, std::uint8_t marqueur,
                                              std::string_view prefixe, const std::vector<std::uint8_t>& contenu) {
    const std::size_t longueur = 2 + prefixe.size() + contenu.size();
    if (longueur > 0xFFFF) throw std::runtime_error("segment trop long");
    std::vector<std::uint8_t> s = {0xFF, marqueur, static_cast<std::uint8_t>(longueur >> 8),
                                   static_cast<std::uint8_t>(longueur)};
    s.insert(s.end(), prefixe.begin(), prefixe.end());
    s.insert(s.end(), contenu.begin(), contenu.end());
    std::vector<std::uint8_t> sortie = jpeg;
    sortie.insert(sortie.begin() + 2, s.begin(), s.end());
    return sortie;
}

// An EXIF segment holding the TIFF structure given (as cameras place it).
inline std::vector<std::uint8_t> avec_segment_exif(const std::vector<std::uint8_t>& jpeg,
                                                   const std::vector<std::uint8_t>& tiff) {
    return avec_segment(jpeg, 0xE1, std::string_view("Exif\0\0", 6), tiff);
}

// An XMP segment holding the packet given, readable or not.
inline std::vector<std::uint8_t> avec_segment_xmp(const std::vector<std::uint8_t>& jpeg, const std::string& paquet) {
    return avec_segment(jpeg, 0xE1, std::string_view("http://ns.adobe.com/xap/1.0/\0", 29),
                        std::vector<std::uint8_t>(paquet.begin(), paquet.end()));
}

// Damaged EXIF blocks: each a TIFF structure that lies about itself.
struct exif_abime {
    const char* nom;
    std::vector<std::uint8_t> tiff;
};

inline std::vector<exif_abime> exifs_abimes() {
    return {
        // Not a TIFF header at all.
        {"en_tete_faux", {'N', 'O', 'P', 'E', 1, 2, 3, 4, 5, 6, 7, 8}},
        // First directory beyond the end of the block.
        {"repertoire_hors_bloc", {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F}},
        // A directory announcing 65535 entries, of which one is there.
        {"entrees_trop_nombreuses",
         {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0}},
        // Orientation then a text of 2^30 characters stored past the end.
        {"valeur_geante",
         {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2,                     // big-endian, two entries
          0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,              // Orientation 1
          0x01, 0x0E, 0, 2, 0x40, 0, 0, 0, 0, 0, 0, 0x26,        // ImageDescription, 2^30 bytes at 38
          0, 0, 0, 0}},
        // A directory pointing back at itself through the EXIF sub-directory.
        {"boucle",
         {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}},
        // Cut in the middle of the header.
        {"coupe", {'I', 'I', 42}},
    };
}

// The metadata of a stream as the library reads them back.
struct relues {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    std::string commentaire;
    std::vector<std::uint8_t> icc;
    bool vignette = false;

    std::string exif_texte(const char* cle) const {
        const auto it = exif.findKey(Exiv2::ExifKey(cle));
        return it == exif.end() ? std::string() : it->toString();
    }
    std::string xmp_texte(const char* cle) const {
        const auto it = xmp.findKey(Exiv2::XmpKey(cle));
        return it == xmp.end() ? std::string() : it->toString();
    }
};

inline relues relire_metadonnees(const std::vector<std::uint8_t>& jpeg) {
    Exiv2::XmpParser::initialize();
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
    image->readMetadata();
    relues r;
    r.exif = image->exifData();
    r.xmp = image->xmpData();
    r.iptc = image->iptcData();
    r.commentaire = image->comment();
    if (image->iccProfileDefined())
        r.icc.assign(image->iccProfile()->pData_, image->iccProfile()->pData_ + image->iccProfile()->size_);
    r.vignette = Exiv2::ExifThumbC(r.exif).copy().size_ > 0;
    return r;
}

}  // namespace tavrin::test
