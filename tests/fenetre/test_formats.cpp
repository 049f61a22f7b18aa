// The window with the other formats: a PNG or HEIC loaded by the dialog or
// by a drop, the dialogs' extra filters, and a result saved as PNG or TIFF
// as its name or the chosen filter says.

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QAbstractItemView>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>

#include "fenetre_test.h"
#include "raster/formats.h"
#include "support/dossier_temp.h"
#include "support/fabrique_formats.h"
#include "support/fabrique_jpeg.h"

namespace tavrin::test {
namespace {

format_image format_du_fichier(const std::string& nom) {
    std::ifstream f(nom, std::ios::binary);
    const std::vector<std::uint8_t> v((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return reconnaitre_format(v.data(), v.size());
}

class FormatsFenetreTest : public FenetreTest {
protected:
    dossier_temp dossier;
};

// A 16-bit PNG given at start, straightened, saved as PNG, TIFF and JPEG by
// the names typed; the picture object then holds the stream in its format.
TEST_F(FormatsFenetreTest, PngChargeRedresseEtEnregistreDansChaqueFormat) {
    const std::string png = dossier.ecrire("Scan.PNG", ecrire_png(motif(640, 480), {.bits = 16}));
    TForm1& f = ouvrir({png});
    EXPECT_TRUE(boites.vues.empty());
    EXPECT_EQ(etat().images.larg_img, 640);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Tavrin - Scan.PNG"));
    cliquer(f.Redresser4);
    ASSERT_TRUE(etat().cadre.redresse);
    const struct {
        const char* nom;
        format_image format;
    } sorties[] = {{"droite.png", format_image::png}, {"droite.TIF", format_image::tiff}, {"droite.jpg", format_image::jpeg}};
    for (const auto& s : sorties) {
        fichiers.reponses.push_back(QString::fromStdString(dossier / s.nom));
        cliquer(f.Enregistrer_sous);
        EXPECT_EQ(format_du_fichier(dossier / s.nom), s.format) << s.nom;
        EXPECT_EQ(etat().images.image_jpeg.format, s.format) << s.nom;
    }
    EXPECT_TRUE(boites.vues.empty());
}

TEST_F(FormatsFenetreTest, DeposerUnePhotoDAutreFormatLaCharge) {
    TForm1& f = ouvrir();
    std::vector<std::pair<std::string, bool>> cas = {
        {dossier.ecrire("scan.png", ecrire_png(motif(320, 240))), true},
        {dossier.ecrire("scan.tiff", ecrire_tiff(motif(320, 240))), true},
        {dossier.ecrire("web.WEBP", ecrire_webp(motif(320, 240))), true},
        {dossier.ecrire("faux.png", std::string_view("pas une image")), false},
        {dossier.ecrire("texte.txt", ecrire_png(motif(320, 240))), false},
    };
    if (heif_have_encoder_for_format(heif_compression_HEVC))
        cas.push_back({dossier.ecrire("iphone.heic", ecrire_heic(motif(320, 240), 6)), true});
    for (const auto& [nom, accepte] : cas) {
        SCOPED_TRACE(nom);
        etat().images.larg_img = 0;
        QMimeData donnees;
        donnees.setUrls({QUrl::fromLocalFile(QString::fromStdString(nom))});
        QDragEnterEvent entree(QPoint(500, 400), Qt::CopyAction, &donnees, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f, &entree);
        EXPECT_EQ(entree.isAccepted(), accepte);
        if (!accepte) continue;
        QDropEvent depot(QPointF(500, 400), Qt::CopyAction, &donnees, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f, &depot);
        QApplication::processEvents();
        EXPECT_EQ(etat().nom_fichier, nom);
        EXPECT_GT(etat().images.larg_img, 0);
    }
    EXPECT_TRUE(boites.vues.empty());
}

// Qt's own boxes: the opening one opens on the filter of every format read
// (any case), its stored JPEG filter next; the saving one offers PNG and
// TIFF, and a name typed without extension takes the chosen filter's.
TEST_F(FormatsFenetreTest, FiltresDesDialogues) {
    for (const char* nom : {"a.jpg", "b.PNG", "c.tif", "d.TIFF", "e.webp", "f.HEIC", "g.heif", "h.avif", "i.txt"})
        dossier.ecrire(nom, std::string_view("x"));
    dialogue_fichier d = open_dialog1();
    d.dossier = QString::fromStdString(dossier.chemin().string());
    const QStringList ouverture = filtres_boite(d);
    ASSERT_EQ(ouverture.size(), 2);
    EXPECT_EQ(ouverture[1], QStringLiteral("Images jpg (*.jpg *.jpeg)"));
    QFileDialog boite;
    preparer_dialogue(boite, d);
    EXPECT_EQ(boite.selectedNameFilter(), ouverture[0]);
    boite.show();
    auto* vue = boite.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    ASSERT_NE(vue, nullptr);
    const auto noms = [&] {
        QStringList n;
        const QModelIndex racine = vue->rootIndex();
        for (int i = 0; i < vue->model()->rowCount(racine); ++i) n << vue->model()->index(i, 0, racine).data().toString();
        n.sort();
        return n;
    };
    const QString attendu = QStringLiteral("a.jpg b.PNG c.tif d.TIFF e.webp f.HEIC g.heif h.avif");
    (void)QTest::qWaitFor([&] { return noms().join(u' ') == attendu; }, 5000);
    EXPECT_EQ(noms().join(u' ').toStdString(), attendu.toStdString());
    boite.reject();

    const QStringList enregistrement = filtres_boite(save_dialog1());
    ASSERT_EQ(enregistrement.size(), 3);
    EXPECT_EQ(enregistrement[0], QStringLiteral("Image jpg (*.jpg *.jpeg)"));
    EXPECT_EQ(avec_extension_du_filtre(QStringLiteral("/tmp/r"), enregistrement[1]), QStringLiteral("/tmp/r.png"));
    EXPECT_EQ(avec_extension_du_filtre(QStringLiteral("/tmp/r"), enregistrement[2]), QStringLiteral("/tmp/r.tif"));
    EXPECT_EQ(avec_extension_du_filtre(QStringLiteral("/tmp/r"), enregistrement[0]), QStringLiteral("/tmp/r.jpg"));
    EXPECT_EQ(avec_extension_du_filtre(QStringLiteral("/tmp/r.jpg"), enregistrement[1]), QStringLiteral("/tmp/r.jpg"));
}

}  // namespace
}  // namespace tavrin::test
