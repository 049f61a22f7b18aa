#include "raster/metadonnees.h"

#include <climits>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include <exiv2/exiv2.hpp>

#include "common/traduction.h"

namespace tavrin {

namespace {

// ---- the library's own messages ----------------------------------------------

// exiv2 reports what it skips through one process-wide handler. While one of
// our calls runs on a thread, what it reports there goes to that call's
// notes; anything else is dropped (never printed on the program's stderr).
thread_local std::vector<std::string>* notes_en_cours = nullptr;

void recevoir_message(int niveau, const char* texte) {
    if (!notes_en_cours || niveau < Exiv2::LogMsg::warn || !texte) return;
    std::string s(texte);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    if (s.empty()) return;
    try {
        // The library's own words are English: said as a quotation.
        notes_en_cours->push_back(
            traduire_avec("Métadonnées : avertissement de la bibliothèque exiv2 : « %s »", {s}));
    } catch (...) {
        // Out of memory for a note: the note is lost, nothing else.
    }
}

void initialiser_bibliotheque() {
    static std::once_flag fait;
    std::call_once(fait, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::LogMsg::setHandler(recevoir_message);
        // The XMP toolkit must be set up once before threads use it.
        Exiv2::XmpParser::initialize();
    });
}

// Routes the library's messages to notes for the lifetime of the object.
class collecte_notes {
public:
    explicit collecte_notes(std::vector<std::string>& notes) : precedentes_(notes_en_cours) {
        initialiser_bibliotheque();
        notes_en_cours = &notes;
    }
    ~collecte_notes() { notes_en_cours = precedentes_; }
    collecte_notes(const collecte_notes&) = delete;
    collecte_notes& operator=(const collecte_notes&) = delete;

private:
    std::vector<std::string>* precedentes_;
};

// Why the exception being handled was raised, for a note.
std::string raison() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return traduire("mémoire insuffisante");
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return traduire("erreur inconnue");
    }
}

// ---- finding the blocks ----------------------------------------------------

// Whether the stream has, before its first scan, a segment that can hold
// metadata read here (APP1, APP3 to APP15, or a comment; APP2 holds the
// colour profile, which the decoder reads). Streams without one, such as the
// ones the program itself encodes, never reach the metadata library. Only
// the segment lengths are read here, within the buffer.
bool segments_de_metadonnees(const std::uint8_t* d, std::size_t n) {
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    std::size_t i = 2;
    while (i + 4 <= n) {
        if (d[i] != 0xFF) return false;  // not a marker: leave it to the decoder
        const std::uint8_t m = d[i + 1];
        if (m == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (m == 0xDA || m == 0xD9) return false;  // first scan or end of image
        if (m == 0xE1 || (m >= 0xE3 && m <= 0xEF) || m == 0xFE) return true;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
            i += 2;
            continue;
        }
        const std::size_t longueur = (static_cast<std::size_t>(d[i + 2]) << 8) | d[i + 3];
        if (longueur < 2) return false;
        i += 2 + longueur;
    }
    return false;
}

const Exiv2::Exifdatum* trouver(const Exiv2::ExifData& ed, const char* cle) {
    const auto it = ed.findKey(Exiv2::ExifKey(cle));
    return it == ed.end() ? nullptr : &*it;
}

// A positive finite number from a rational or integer field, else 0.
double nombre_positif(const Exiv2::Exifdatum& d) {
    if (d.count() < 1) return 0;
    double v = 0;
    const Exiv2::TypeId t = d.typeId();
    if (t == Exiv2::unsignedRational || t == Exiv2::signedRational) {
        const Exiv2::Rational r = d.toRational(0);
        if (r.second == 0) return 0;
        v = static_cast<double>(r.first) / static_cast<double>(r.second);
    } else if (t == Exiv2::unsignedShort || t == Exiv2::unsignedLong || t == Exiv2::signedShort ||
               t == Exiv2::signedLong || t == Exiv2::unsignedByte) {
        v = static_cast<double>(d.toLong(0));
    } else {
        return 0;
    }
    return std::isfinite(v) && v > 0 ? v : 0;
}

std::string texte_valeur(const Exiv2::Exifdatum& d) {
    try {
        std::string s = d.toString();
        if (s.size() > 40) s = s.substr(0, 40) + "…";
        return s;
    } catch (...) {
        return "?";
    }
}

// The tags of a TIFF file's first directory that describe how its own
// pixels are stored: meaningless beside any other picture's pixels.
constexpr const char* tags_structure_tiff[] = {
    "Exif.Image.NewSubfileType", "Exif.Image.SubfileType", "Exif.Image.ImageWidth", "Exif.Image.ImageLength",
    "Exif.Image.BitsPerSample", "Exif.Image.Compression", "Exif.Image.PhotometricInterpretation",
    "Exif.Image.FillOrder", "Exif.Image.StripOffsets", "Exif.Image.SamplesPerPixel", "Exif.Image.RowsPerStrip",
    "Exif.Image.StripByteCounts", "Exif.Image.PlanarConfiguration", "Exif.Image.Predictor",
    "Exif.Image.ColorMap", "Exif.Image.TileWidth", "Exif.Image.TileLength", "Exif.Image.TileOffsets",
    "Exif.Image.TileByteCounts", "Exif.Image.ExtraSamples", "Exif.Image.SampleFormat",
    "Exif.Image.InterColorProfile", "Exif.Image.XMLPacket", "Exif.Image.IPTCNAA", "Exif.Image.ImageResources",
    "Exif.Image.SubIFDs", "Exif.Image.JPEGTables", "Exif.Image.YCbCrSubSampling", "Exif.Image.YCbCrPositioning",
    "Exif.Image.YCbCrCoefficients", "Exif.Image.ReferenceBlackWhite", "Exif.Image.TransferFunction",
    "Exif.Image.GrayResponseUnit", "Exif.Image.GrayResponseCurve", "Exif.Image.MinSampleValue",
    "Exif.Image.MaxSampleValue", "Exif.Image.Threshholding", "Exif.Image.CellWidth", "Exif.Image.CellLength",
    "Exif.Image.T4Options", "Exif.Image.T6Options", "Exif.Image.InkSet", "Exif.Image.DotRange",
};

bool tag_structure_tiff(const std::string& cle) {
    for (const char* c : tags_structure_tiff)
        if (cle == c) return true;
    return false;
}

void retirer_structure_tiff(Exiv2::ExifData& ed) {
    for (auto it = ed.begin(); it != ed.end();) {
        if (tag_structure_tiff(it->key()))
            it = ed.erase(it);
        else
            ++it;
    }
}

// Reads the EXIF fields the program uses and keeps the block. sans_structure:
// the block is a TIFF file's own directory, whose tags about its pixels are
// dropped from the block kept.
void lire_exif(const Exiv2::ExifData& ed, Exiv2::ByteOrder ordre_fichier, metadonnees_photo& m,
               bool sans_structure = false) {
    if (ed.empty()) return;

    if (const Exiv2::Exifdatum* o = trouver(ed, "Exif.Image.Orientation")) {
        const bool entier = o->count() == 1 &&
                            (o->typeId() == Exiv2::unsignedShort || o->typeId() == Exiv2::unsignedLong);
        const long v = entier ? o->toLong(0) : 0;
        if (v >= 1 && v <= 8) {
            m.orientation = static_cast<int>(v);
        } else {
            m.notes.push_back(traduire_avec(
                "Métadonnées : orientation EXIF « %s » non valide, ignorée (image prise telle qu'enregistrée)",
                {texte_valeur(*o)}));
        }
    }

    const auto champ = [&](const char* cle, const char* nom, double& sortie) {
        const Exiv2::Exifdatum* d = trouver(ed, cle);
        if (!d) return;
        sortie = nombre_positif(*d);
        if (sortie == 0)
            m.notes.push_back(
                traduire_avec("Métadonnées : %s « %s » non valide, ignorée", {traduire(nom), texte_valeur(*d)}));
    };
    champ("Exif.Photo.FocalLength", a_traduire("focale"), m.focale_mm);
    champ("Exif.Photo.FocalLengthIn35mmFilm", a_traduire("focale équivalente 35 mm"), m.focale_35mm);
    champ("Exif.Photo.FocalPlaneXResolution", a_traduire("résolution horizontale du plan focal"), m.resolution_plan_x);
    champ("Exif.Photo.FocalPlaneYResolution", a_traduire("résolution verticale du plan focal"), m.resolution_plan_y);
    if (m.resolution_plan_x > 0 || m.resolution_plan_y > 0) {
        // The unit of the focal-plane resolution; inches when not given.
        long unite = 2;
        if (const Exiv2::Exifdatum* u = trouver(ed, "Exif.Photo.FocalPlaneResolutionUnit"))
            unite = u->count() == 1 ? u->toLong(0) : 0;
        switch (unite) {
            case 2: m.unite_plan_mm = 25.4; break;
            case 3: m.unite_plan_mm = 10; break;
            case 4: m.unite_plan_mm = 1; break;
            case 5: m.unite_plan_mm = 0.001; break;
            default:
                m.notes.push_back(traduire_avec(
                    "Métadonnées : unité de résolution du plan focal %s inconnue, résolution du plan focal ignorée",
                    {std::to_string(unite)}));
                m.resolution_plan_x = m.resolution_plan_y = 0;
                break;
        }
    }

    // The block carried over: re-encoded by the library (in the file's byte
    // order), without the thumbnail, which would no longer show the picture.
    try {
        Exiv2::ExifData copie = ed;
        Exiv2::ExifThumb(copie).erase();
        if (sans_structure) retirer_structure_tiff(copie);
        Exiv2::Blob bloc;
        const Exiv2::ByteOrder ordre =
            ordre_fichier == Exiv2::invalidByteOrder ? Exiv2::littleEndian : ordre_fichier;
        Exiv2::ExifParser::encode(bloc, ordre, copie);
        m.exif.assign(bloc.begin(), bloc.end());
    } catch (...) {
        m.exif.clear();
        m.notes.push_back(traduire_avec("Métadonnées : bloc EXIF non repris (%s)", {raison()}));
    }
}

void lire_xmp(const std::string& paquet, metadonnees_photo& m) {
    if (paquet.empty()) return;
    Exiv2::XmpData xd;
    if (Exiv2::XmpParser::decode(xd, paquet) != 0) {
        m.notes.push_back(traduire("Métadonnées : paquet XMP illisible, ignoré"));
        return;
    }
    m.xmp = paquet;
}

void lire_xmp(const Exiv2::Image& image, metadonnees_photo& m) { lire_xmp(image.xmpPacket(), m); }

void lire_iptc(const Exiv2::Image& image, metadonnees_photo& m) {
    const Exiv2::IptcData& id = image.iptcData();
    if (id.empty()) return;
    try {
        const Exiv2::DataBuf b = Exiv2::IptcParser::encode(id);
        if (b.pData_ && b.size_ > 0) m.iptc.assign(b.pData_, b.pData_ + b.size_);
    } catch (...) {
        m.iptc.clear();
        m.notes.push_back(traduire_avec("Métadonnées : bloc IPTC non repris (%s)", {raison()}));
    }
}

// ---- writing ---------------------------------------------------------------

enum bloc : unsigned {
    bloc_exif = 1,
    bloc_xmp = 2,
    bloc_iptc = 4,
    bloc_commentaire = 8,
};

const char* nom_bloc(unsigned b) {
    switch (b) {
        case bloc_exif: return "EXIF";
        case bloc_xmp: return "XMP";
        case bloc_iptc: return "IPTC";
        default: return traduire("commentaire");
    }
}

// Sets an XMP property that the packet already has.
void remplacer_xmp(Exiv2::XmpData& xd, const char* cle, const std::string& valeur) {
    const auto it = xd.findKey(Exiv2::XmpKey(cle));
    if (it != xd.end()) it->setValue(valeur);
}

// m's EXIF block into ed as a picture saved upright carries it, at its new
// size, without thumbnail; gives the block's byte order. Throws what the
// library throws.
Exiv2::ByteOrder exif_droit(const metadonnees_photo& m, std::int32_t largeur, std::int32_t hauteur,
                            Exiv2::ExifData& ed) {
    const Exiv2::ByteOrder ordre = Exiv2::ExifParser::decode(ed, m.exif.data(), static_cast<std::uint32_t>(m.exif.size()));
    ed["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
    ed["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(largeur);
    ed["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(hauteur);
    Exiv2::ExifThumb(ed).erase();
    return ordre;
}

// m's XMP packet, decoded, as a picture saved upright carries it.
Exiv2::XmpData xmp_droit(const metadonnees_photo& m, std::int32_t largeur, std::int32_t hauteur) {
    Exiv2::XmpData xd;
    if (Exiv2::XmpParser::decode(xd, m.xmp) != 0) throw Exiv2::Error(Exiv2::kerErrorMessage, "XMP");
    remplacer_xmp(xd, "Xmp.tiff.Orientation", "1");
    remplacer_xmp(xd, "Xmp.tiff.ImageWidth", std::to_string(largeur));
    remplacer_xmp(xd, "Xmp.tiff.ImageLength", std::to_string(hauteur));
    remplacer_xmp(xd, "Xmp.exif.PixelXDimension", std::to_string(largeur));
    remplacer_xmp(xd, "Xmp.exif.PixelYDimension", std::to_string(hauteur));
    return xd;
}

// The stream flux with the blocks of m that blocs selects. Throws what the
// library throws.
std::vector<std::uint8_t> ecrire_blocs(const std::vector<std::uint8_t>& flux, const metadonnees_photo& m,
                                       unsigned blocs, std::int32_t largeur, std::int32_t hauteur) {
    if (flux.size() > static_cast<std::size_t>(LONG_MAX)) throw std::bad_alloc();
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(flux.data(), static_cast<long>(flux.size()));
    if (!image.get()) throw Exiv2::Error(Exiv2::kerNotAnImage, "?");
    // The encoder's stream holds no metadata but the colour profile, which
    // the library keeps only if it has read it.
    image->readMetadata();

    if (blocs & bloc_exif) {
        Exiv2::ExifData ed;
        const Exiv2::ByteOrder ordre = exif_droit(m, largeur, hauteur, ed);
        if (image->imageType() == Exiv2::ImageType::tiff) {
            // A TIFF stream's first directory describes its own pixels:
            // those tags stay the encoder's, the others come from m.
            retirer_structure_tiff(ed);
            for (const Exiv2::Exifdatum& d : image->exifData())
                if (tag_structure_tiff(d.key())) ed.add(d);
        } else {
            image->setByteOrder(ordre == Exiv2::invalidByteOrder ? Exiv2::littleEndian : ordre);
        }
        image->setExifData(ed);
    }
    if (blocs & bloc_xmp) image->setXmpData(xmp_droit(m, largeur, hauteur));
    if (blocs & bloc_iptc) {
        Exiv2::IptcData id;
        if (Exiv2::IptcParser::decode(id, m.iptc.data(), static_cast<std::uint32_t>(m.iptc.size())) != 0)
            throw Exiv2::Error(Exiv2::kerErrorMessage, "IPTC");
        image->setIptcData(id);
    }
    if (blocs & bloc_commentaire) image->setComment(m.commentaire);
    image->writeMetadata();

    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, "mémoire", "");
    Exiv2::IoCloser fermer(io);
    const long taille = static_cast<long>(io.size());
    std::vector<std::uint8_t> sortie(static_cast<std::size_t>(taille));
    if (taille > 0 && io.read(sortie.data(), taille) != taille) throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
    return sortie;
}

// A failed read: whatever was read before the failure is dropped with the
// rest (half a set of metadata would be worse than none), the notes kept
// and one added.
void abandonner_lecture(metadonnees_photo& m) {
    std::vector<std::string> notes = std::move(m.notes);
    m = metadonnees_photo{};
    m.notes = std::move(notes);
    try {
        m.notes.push_back(traduire_avec("Métadonnées illisibles, ignorées (%s)", {raison()}));
    } catch (...) {
        // No memory left even for the note: the picture goes on without it.
    }
}

}  // namespace

metadonnees_photo lire_metadonnees(const std::uint8_t* donnees, std::size_t taille) {
    metadonnees_photo m;
    if (!donnees || taille > static_cast<std::size_t>(LONG_MAX) || !segments_de_metadonnees(donnees, taille))
        return m;
    try {
        collecte_notes collecte(m.notes);
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(donnees, static_cast<long>(taille));
        if (!image.get()) return m;
        image->readMetadata();
        lire_exif(image->exifData(), image->byteOrder(), m);
        lire_xmp(*image, m);
        lire_iptc(*image, m);
        m.commentaire = image->comment();
    } catch (...) {
        abandonner_lecture(m);
    }
    return m;
}

metadonnees_photo lire_metadonnees_blocs(std::span<const std::uint8_t> exif, const std::string& xmp) {
    metadonnees_photo m;
    try {
        collecte_notes collecte(m.notes);
        if (!exif.empty()) {
            if (exif.size() > 0xFFFFFFFFu) throw std::bad_alloc();
            Exiv2::ExifData ed;
            const Exiv2::ByteOrder ordre =
                Exiv2::ExifParser::decode(ed, exif.data(), static_cast<std::uint32_t>(exif.size()));
            lire_exif(ed, ordre, m);
        }
        lire_xmp(xmp, m);
    } catch (...) {
        abandonner_lecture(m);
    }
    return m;
}

metadonnees_photo lire_metadonnees_tiff(const std::uint8_t* donnees, std::size_t taille) {
    metadonnees_photo m;
    if (!donnees || taille > static_cast<std::size_t>(LONG_MAX)) return m;
    try {
        collecte_notes collecte(m.notes);
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(donnees, static_cast<long>(taille));
        if (!image.get()) return m;
        image->readMetadata();
        lire_exif(image->exifData(), image->byteOrder(), m, true);
        // The library keeps a TIFF's XMP decoded: the packet is made from it.
        lire_xmp(std::string(image->xmpPacket()), m);
        lire_iptc(*image, m);
    } catch (...) {
        abandonner_lecture(m);
    }
    return m;
}

blocs_metadonnees blocs_pour_sortie(const metadonnees_photo& m, std::int32_t largeur, std::int32_t hauteur,
                                    std::vector<std::string>& notes) {
    blocs_metadonnees b;
    b.icc = m.icc;
    collecte_notes collecte(notes);
    if (!m.exif.empty()) {
        try {
            Exiv2::ExifData ed;
            const Exiv2::ByteOrder ordre = exif_droit(m, largeur, hauteur, ed);
            Exiv2::Blob bloc;
            Exiv2::ExifParser::encode(bloc, ordre == Exiv2::invalidByteOrder ? Exiv2::littleEndian : ordre, ed);
            b.exif.assign(bloc.begin(), bloc.end());
        } catch (...) {
            b.exif.clear();
            notes.push_back(traduire_avec("Métadonnées : %s non écrit (%s)", {"EXIF", raison()}));
        }
    }
    if (!m.xmp.empty()) {
        try {
            if (Exiv2::XmpParser::encode(b.xmp, xmp_droit(m, largeur, hauteur)) != 0) throw Exiv2::Error(Exiv2::kerErrorMessage, "XMP");
        } catch (...) {
            b.xmp.clear();
            notes.push_back(traduire_avec("Métadonnées : %s non écrit (%s)", {"XMP", raison()}));
        }
    }
    return b;
}

double focale_en_pixels(const metadonnees_photo& m, std::int32_t largeur, std::int32_t hauteur) {
    if (m.focale_mm > 0 && m.resolution_plan_x > 0 && m.unite_plan_mm > 0)
        return m.focale_mm * m.resolution_plan_x / m.unite_plan_mm;
    if (m.focale_35mm > 0 && largeur > 0 && hauteur > 0) {
        // A 36 x 24 mm frame's diagonal maps onto the picture's diagonal.
        const double diagonale = std::hypot(static_cast<double>(largeur), static_cast<double>(hauteur));
        return m.focale_35mm * diagonale / std::hypot(36.0, 24.0);
    }
    return 0;
}

std::vector<std::uint8_t> ecrire_metadonnees(std::vector<std::uint8_t> flux, const metadonnees_photo& m,
                                             std::int32_t largeur, std::int32_t hauteur,
                                             std::vector<std::string>& notes) {
    unsigned blocs = 0;
    if (!m.exif.empty()) blocs |= bloc_exif;
    if (!m.xmp.empty()) blocs |= bloc_xmp;
    if (!m.iptc.empty()) blocs |= bloc_iptc;
    if (!m.commentaire.empty()) blocs |= bloc_commentaire;
    if (blocs == 0 || flux.empty()) return flux;

    collecte_notes collecte(notes);
    try {
        return ecrire_blocs(flux, m, blocs, largeur, hauteur);
    } catch (...) {
    }
    // Some block cannot be written: find which, alone, and write the others.
    unsigned gardes = 0;
    for (unsigned b = 1; b <= bloc_commentaire; b <<= 1) {
        if (!(blocs & b)) continue;
        try {
            (void)ecrire_blocs(flux, m, b, largeur, hauteur);
            gardes |= b;
        } catch (...) {
            notes.push_back(traduire_avec("Métadonnées : %s non écrit (%s)", {nom_bloc(b), raison()}));
        }
    }
    if (gardes == 0) return flux;
    try {
        return ecrire_blocs(flux, m, gardes, largeur, hauteur);
    } catch (...) {
        notes.push_back(traduire_avec("Métadonnées non écrites (%s)", {raison()}));
    }
    return flux;
}

}  // namespace tavrin
