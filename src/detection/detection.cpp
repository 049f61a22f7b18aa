#include "detection/detection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <array>
#include <functional>
#include <memory>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <cstdlib>

#include <sys/mman.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace tavrin {

std::string message_cadre_introuvable(const std::string& raison) {
    return traduire_avec("Cadre introuvable : %s", {raison.empty() ? raison : std::string(traduire(raison.c_str()))});
}

std::array<std::int32_t, 8> coins_entiers(const quadrilatere& q) {
    std::array<std::int32_t, 8> c{};
    for (std::size_t k = 0; k < 4; ++k) {
        c[2 * k] = static_cast<std::int32_t>(std::lround(q[k].x));
        c[2 * k + 1] = static_cast<std::int32_t>(std::lround(q[k].y));
    }
    return c;
}

std::string ligne_cadre_trouve(const cadre_trouve& c, char separateur) {
    const std::array<std::int32_t, 8> e = coins_entiers(c.coins);
    std::string t = "cadre trouvé : ";
    for (std::size_t k = 0; k < e.size(); ++k) t += (k ? "," : "") + std::to_string(e[k]);
    const long centiemes = std::lround(std::clamp(c.confiance, 0.0, 1.0) * 100);
    t += " (confiance " + std::to_string(centiemes / 100) + separateur + (centiemes % 100 < 10 ? "0" : "") +
         std::to_string(centiemes % 100) + ")";
    return t;
}

namespace {

// Runs f(0, coupure) and f(coupure, n), the second part on a second thread
// when fils asks for two, or f(0, n) in one call. The parts are
// independent: the result is the same either way.
// A second thread that cannot be started leaves the whole to the caller.
void en_deux_parts(int fils, int n, int coupure, const std::function<void(int, int)>& f) {
    if (fils >= 2 && coupure > 0 && coupure < n) {
        std::thread t;
        try {
            t = std::thread(f, coupure, n);
        } catch (const std::system_error&) {
            f(0, n);
            return;
        }
        f(0, coupure);
        t.join();
    } else {
        f(0, n);
    }
}

// The same in two halves, when n is at least seuil.
void en_deux_moities(int fils, int n, int seuil, const std::function<void(int, int)>& f) {
    en_deux_parts(fils, n, n >= seuil ? n / 2 : n, f);
}

// The search's large blocks (matrices of the working copy, the Hough
// accumulator, the edge points) mapped for themselves, aligned on 2 MiB and
// offered to transparent huge pages. They are fresh memory on every call:
// in 4 KiB pages a 2 MB block costs some 500 page faults on its first write,
// the whole search several thousand, which on a machine where a fault is
// slow (a virtual machine: 12 us each) took twice as long as the search
// itself. Mapped rather than taken from the heap, a block goes back to the
// system when freed, as the heap's own mappings do. Smaller blocks come
// from the heap.
constexpr std::size_t bloc_grand = std::size_t{3} << 18;  // 768 KiB
constexpr std::size_t page_geante = std::size_t{2} << 20;

std::size_t arrondi_geant(std::size_t n) { return (n + page_geante - 1) / page_geante * page_geante; }

// n bytes; nullptr when the system refuses.
void* prendre(std::size_t n) {
    if (n < bloc_grand) return std::malloc(n);
    // arrondi_geant(n) bytes at an address aligned on 2 MiB: more mapped,
    // the ends given back.
    const std::size_t utile = arrondi_geant(n);
    const std::size_t large = utile + page_geante;
    void* p = ::mmap(nullptr, large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto debut = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligne = (debut + page_geante - 1) / page_geante * page_geante;
    if (aligne > debut) ::munmap(p, aligne - debut);
    const std::uintptr_t fin = aligne + utile;
    if (debut + large > fin) ::munmap(reinterpret_cast<void*>(fin), debut + large - fin);
#ifdef MADV_HUGEPAGE
    (void)::madvise(reinterpret_cast<void*>(aligne), utile, MADV_HUGEPAGE);  // advice only
#endif
    return reinterpret_cast<void*>(aligne);
}

// A block of n bytes from prendre.
void rendre(void* p, std::size_t n) noexcept {
    if (!p) return;
    if (n < bloc_grand)
        std::free(p);
    else
        ::munmap(p, arrondi_geant(n));
}

template <class T>
struct allocateur_geant {
    using value_type = T;
    allocateur_geant() = default;
    template <class U>
    allocateur_geant(const allocateur_geant<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        void* p = prendre(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept { rendre(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const allocateur_geant<U>&) const noexcept { return true; }
};

template <class T>
using vecteur_geant = std::vector<T, allocateur_geant<T>>;

// OpenCV's matrices from prendre (set as its default allocator).
class allocateur_matrices final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* donnees, std::size_t* pas, cv::AccessFlag,
                           cv::UMatUsageFlags) const override {
        // Row-major steps, or the caller's own for its data.
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (pas) {
                if (donnees && pas[i] != cv::Mat::AUTO_STEP) {
                    CV_Assert(total <= pas[i]);
                    total = pas[i];
                } else {
                    pas[i] = total;
                }
            }
            total *= static_cast<std::size_t>(sizes[i]);
        }
        auto u = std::make_unique<cv::UMatData>(this);
        u->size = total;
        if (donnees) {
            u->data = u->origdata = static_cast<uchar*>(donnees);
            u->flags |= cv::UMatData::USER_ALLOCATED;
        } else {
            u->data = u->origdata = static_cast<uchar*>(prendre(total));
            if (!u->data) throw std::bad_alloc();
        }
        return u.release();
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }
    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) rendre(u->origdata, u->size);
        delete u;
    }
};

constexpr double pi = 3.14159265358979323846;

// Thresholds of the search, on the working copy.
constexpr double aire_min = 0.10;             // of the picture, for a frame
constexpr double aire_min_petit = 0.01;       // below: not even a small frame
constexpr double appui_min_cote = 0.60;       // share of a side backed by an edge, each side
constexpr double appui_min_moyen = 0.80;      // the same, on average over the four sides
constexpr double contraste_min = 8;           // inside against outside, grey levels
constexpr double ecart_ambigu = 0.03;         // two frames this close in score: no choice
constexpr int lignes_max = 60;                // straight lines kept for the candidates

struct vec {
    double x = 0, y = 0;
};
vec operator+(vec a, vec b) { return {a.x + b.x, a.y + b.y}; }
vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y}; }
vec operator*(double s, vec a) { return {s * a.x, s * a.y}; }
double scal(vec a, vec b) { return a.x * b.x + a.y * b.y; }
double vect(vec a, vec b) { return a.x * b.y - a.y * b.x; }
double norme(vec a) { return std::hypot(a.x, a.y); }

// A straight line: the unit normal n, the unit direction d = n turned a
// quarter, the point of the line nearest the picture's centre.
struct droite {
    vec n, d, pied;
    int votes = 0;
};

droite droite_par(vec point, vec direction, vec centre) {
    droite l;
    const double longueur = norme(direction);
    l.d = (1 / longueur) * direction;
    l.n = {-l.d.y, l.d.x};
    l.pied = centre - scal(centre - point, l.n) * l.n;
    return l;
}

bool intersection(const droite& a, const droite& b, vec& p) {
    const double det = vect(a.d, b.d);
    if (std::fabs(det) < 1e-9) return false;
    const double t = vect(b.pied - a.pied, b.d) / det;
    p = a.pied + t * a.d;
    return true;
}

// Angle between two lines' directions, 0 to pi/2.
double ecart_angle(const droite& a, const droite& b) {
    const double c = std::fabs(scal(a.d, b.d));
    return std::acos(std::min(1.0, c));
}

// The fit of points to a line by total least squares.
bool ajuster_droite(const std::vector<vec>& points, const std::vector<double>* poids, vec centre, droite& l) {
    double s = 0, mx = 0, my = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double w = poids ? (*poids)[i] : 1;
        s += w;
        mx += w * points[i].x;
        my += w * points[i].y;
    }
    if (s <= 0) return false;
    mx /= s;
    my /= s;
    double sxx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double w = poids ? (*poids)[i] : 1;
        const double dx = points[i].x - mx, dy = points[i].y - my;
        sxx += w * dx * dx;
        syy += w * dy * dy;
        sxy += w * dx * dy;
    }
    // Direction of the largest spread: the eigenvector of the larger
    // eigenvalue of the 2 x 2 scatter matrix.
    const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    l = droite_par({mx, my}, {std::cos(angle), std::sin(angle)}, centre);
    return true;
}

// Edges of the working copy: lightness and two colour differences, each
// smoothed; at each pixel the gradient of the channel that changes most.
struct carte_bords {
    cv::Mat canaux[3];  // lightness, red - green, (red + green) / 2 - blue; smoothed
    cv::Mat gx, gy;     // CV_32F
    cv::Mat bords;      // CV_8U, 255 on an edge
};

// The edges of the working copy made as the picture's rows arrive, in three
// stages that each need only rows around their own: the working copy (the
// picture reduced by a whole factor k, the mean of each k x k block) turned
// at once into the three channels, the channels smoothed (two working rows
// of margin), their gradients (one more). Only the edge thresholds need the
// whole picture. Each row comes out the same whatever the bands it was made
// in and the threads that made them: OpenCV's filters read the rows around a
// band from the whole matrix.
class bords_en_bandes {
public:
    bords_en_bandes(std::int32_t largeur, std::int32_t hauteur) {
        const int cote = std::max(largeur, hauteur);
        k_ = std::max(1, (cote + cote_travail_max - 1) / cote_travail_max);
        larg_ = largeur / k_;
        haut_ = hauteur / k_;
        for (cv::Mat& m : bruts_) m.create(haut_, larg_, CV_32F);
        for (cv::Mat& m : b_.canaux) m.create(haut_, larg_, CV_32F);
        b_.gx.create(haut_, larg_, CV_32F);
        b_.gy.create(haut_, larg_, CV_32F);
        // The gradient in whole numbers, its two parts in one block (half
        // a huge page each).
        derivees_entieres_.create(2 * haut_, larg_, CV_16S);
        dx_ = derivees_entieres_.rowRange(0, haut_);
        dy_ = derivees_entieres_.rowRange(haut_, 2 * haut_);
    }

    int k() const { return k_; }
    int largeur() const { return larg_; }
    int hauteur() const { return haut_; }

    // The picture's rows [0, n) are final: every stage goes as far as they
    // allow, on fils threads.
    void avancer(const raster& image, std::int32_t n, int fils) {
        const int pretes = n >= image.hauteur() ? haut_ : std::min(haut_, n / k_);
        etape(fils, reduites_, pretes, [&](int y0, int y1) { reduire(image, y0, y1); });
        const int lissables = reduites_ == haut_ ? haut_ : std::max(0, reduites_ - 2);
        etape(fils, lissees_, lissables, [&](int y0, int y1) { lisser(y0, y1); });
        const int derivables = lissees_ == haut_ ? haut_ : std::max(0, lissees_ - 1);
        etape(fils, derivees_, derivables, [&](int y0, int y1) { deriver(y0, y1); });
    }

    // With every row of image: the edges, above thresholds that the
    // picture's own texture sets (its median gradient stands for its noise
    // and grain).
    carte_bords finir(const raster& image, int fils) {
        avancer(image, image.hauteur(), fils);
        for (cv::Mat& m : bruts_) m.release();
        const std::uint64_t total = static_cast<std::uint64_t>(larg_) * static_cast<std::uint64_t>(haut_);
        std::uint64_t cumul = 0;
        int mediane = 0;
        for (; mediane < 4095; ++mediane) {
            cumul += histogramme_[static_cast<std::size_t>(mediane)];
            if (2 * cumul >= total) break;
        }
        const double haut = std::max(36.0, 4.0 * mediane);
        cv::Canny(dx_, dy_, b_.bords, haut / 2, haut, true);
        dx_.release();
        dy_.release();
        derivees_entieres_.release();
        return std::move(b_);
    }

private:
    // Rows [fait, jusqua) of a stage, in two halves on two threads when
    // fils asks for two and they are many.
    static void etape(int fils, int& fait, int jusqua, const std::function<void(int, int)>& f) {
        if (jusqua <= fait) return;
        const int debut = fait;
        en_deux_moities(fils, jusqua - debut, 64, [&](int a, int b) { f(debut + a, debut + b); });
        fait = jusqua;
    }

    // The working rows [y0, y1): the mean of each block in blue, green and
    // red, then lightness on a logarithmic scale and colour relative to
    // lightness, so that an edge in a shadow is as strong as in the light
    // (the scales match grey levels near white). The logarithm from a table
    // by sixteenths of a grey level.
    void reduire(const raster& image, int y0, int y1) {
        static const std::vector<float> logarithmes = [] {
            std::vector<float> t(16 * 300 + 2);
            for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>(280.0 * std::log(40.0 + i / 16.0));
            return t;
        }();
        const int k = k_;
        std::vector<std::uint32_t> sommes(static_cast<std::size_t>(3 * larg_));
        const float inverse = 1.0f / static_cast<float>(k * k);
        for (int y = y0; y < y1; ++y) {
            std::fill(sommes.begin(), sommes.end(), 0u);
            for (int dy = 0; dy < k; ++dy) {
                const std::uint8_t* p = image.ligne(y * k + dy);
                std::uint32_t* s = sommes.data();
                for (int x = 0; x < larg_; ++x, s += 3) {
                    const std::uint8_t* q = p + 4 * static_cast<std::ptrdiff_t>(x) * k;
                    std::uint32_t b = 0, g = 0, r = 0;
                    for (int dx = 0; dx < k; ++dx, q += 4) {
                        b += q[0];
                        g += q[1];
                        r += q[2];
                    }
                    s[0] += b;
                    s[1] += g;
                    s[2] += r;
                }
            }
            float* l = bruts_[0].ptr<float>(y);
            float* a = bruts_[1].ptr<float>(y);
            float* j = bruts_[2].ptr<float>(y);
            const std::uint32_t* s = sommes.data();
            for (int x = 0; x < larg_; ++x, s += 3) {
                const float p[3] = {static_cast<float>(s[0]) * inverse, static_cast<float>(s[1]) * inverse,
                                    static_cast<float>(s[2]) * inverse};
                const float lum = 0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2];
                const float f = std::clamp(lum, 0.0f, 299.0f) * 16.0f;
                const int i = static_cast<int>(f);
                const float t = f - static_cast<float>(i);
                l[x] = logarithmes[static_cast<std::size_t>(i)] +
                       t * (logarithmes[static_cast<std::size_t>(i) + 1] - logarithmes[static_cast<std::size_t>(i)]);
                const float inverse_lum = 280.0f / (lum + 40.0f);
                a[x] = (p[2] - p[1]) * inverse_lum;
                j[x] = (0.5f * (p[2] + p[1]) - p[0]) * inverse_lum;
            }
        }
    }

    // Each channel smoothed (kept for the contrast check).
    void lisser(int y0, int y1) {
        for (int i = 0; i < 3; ++i) {
            cv::Mat sortie = b_.canaux[i].rowRange(y0, y1);
            cv::GaussianBlur(bruts_[i].rowRange(y0, y1), sortie, cv::Size(5, 5), 1.0, 1.0, cv::BORDER_REPLICATE);
        }
    }

    // Channel by channel, its gradient kept where it is the largest so far;
    // then the gradient in whole numbers for the edge thinning, and its size
    // counted.
    void deriver(int y0, int y1) {
        const int n = y1 - y0;
        cv::Mat gx(n, larg_, CV_32F), gy(n, larg_, CV_32F), m2(n, larg_, CV_32F);
        for (int i = 0; i < 3; ++i) {
            cv::Sobel(b_.canaux[i].rowRange(y0, y1), gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
            cv::Sobel(b_.canaux[i].rowRange(y0, y1), gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
            for (int y = 0; y < n; ++y) {
                const float* px = gx.ptr<float>(y);
                const float* py = gy.ptr<float>(y);
                float* ox = b_.gx.ptr<float>(y0 + y);
                float* oy = b_.gy.ptr<float>(y0 + y);
                float* om = m2.ptr<float>(y);
                for (int x = 0; x < larg_; ++x) {
                    const float m = px[x] * px[x] + py[x] * py[x];
                    if (i == 0 || m > om[x]) om[x] = m, ox[x] = px[x], oy[x] = py[x];
                }
            }
        }
        std::array<std::uint32_t, 4096> compte{};
        for (int y = 0; y < n; ++y) {
            const float* ox = b_.gx.ptr<float>(y0 + y);
            const float* oy = b_.gy.ptr<float>(y0 + y);
            const float* om = m2.ptr<float>(y);
            std::int16_t* sx = dx_.ptr<std::int16_t>(y0 + y);
            std::int16_t* sy = dy_.ptr<std::int16_t>(y0 + y);
            for (int x = 0; x < larg_; ++x) {
                sx[x] = cv::saturate_cast<std::int16_t>(ox[x]);
                sy[x] = cv::saturate_cast<std::int16_t>(oy[x]);
                ++compte[std::min<std::size_t>(4095, static_cast<std::size_t>(std::sqrt(om[x])))];
            }
        }
        const std::lock_guard<std::mutex> verrou(histogramme_verrou_);
        for (std::size_t i = 0; i < compte.size(); ++i) histogramme_[i] += compte[i];
    }

    int k_ = 1, larg_ = 0, haut_ = 0;
    cv::Mat bruts_[3];
    carte_bords b_;
    cv::Mat derivees_entieres_, dx_, dy_;
    std::array<std::uint64_t, 4096> histogramme_{};
    std::mutex histogramme_verrou_;
    // Working rows done by each stage.
    int reduites_ = 0, lissees_ = 0, derivees_ = 0;
};

struct point_bord {
    vec p;
    vec g;  // unit gradient
};

// Lines from OpenCV's own primitives, strongest first: the standard Hough
// transform's peaks and the probabilistic one's segments on the same edges,
// or the line segment detector's segments on the three smoothed channels
// (each brought to 8 bits); segments by length.
std::vector<droite> graines_opencv(const carte_bords& b, int seuil, vec centre, source_lignes source) {
    std::vector<droite> graines;
    if (source == source_lignes::hough_opencv) {
        std::vector<cv::Vec2f> lignes;
        cv::HoughLines(b.bords, lignes, 1, pi / 180, seuil);
        for (const cv::Vec2f& v : lignes)
            graines.push_back(droite_par({v[0] * std::cos(v[1]), v[0] * std::sin(v[1])},
                                         {-std::sin(v[1]), std::cos(v[1])}, centre));
        return graines;
    }
    std::vector<cv::Vec4f> segments;
    if (source == source_lignes::hough_p_opencv) {
        std::vector<cv::Vec4i> s;
        cv::HoughLinesP(b.bords, s, 1, pi / 180, seuil, seuil, 4);
        for (const cv::Vec4i& v : s) segments.push_back(cv::Vec4f(v[0], v[1], v[2], v[3]));
    } else {
        const cv::Ptr<cv::LineSegmentDetector> lsd = cv::createLineSegmentDetector(cv::LSD_REFINE_STD);
        // Twice the channels' own scale: white at 245, dark greys cut off;
        // the colours around 128.
        const double blanc = 280.0 * std::log(40.0 + 255.0);
        for (int i = 0; i < 3; ++i) {
            cv::Mat octets;
            if (i == 0) b.canaux[0].convertTo(octets, CV_8U, 2.0, 245.0 - 2.0 * blanc);
            else b.canaux[i].convertTo(octets, CV_8U, 2.0, 128.0);
            std::vector<cv::Vec4f> s;
            lsd->detect(octets, s);
            segments.insert(segments.end(), s.begin(), s.end());
        }
    }
    auto longueur = [](const cv::Vec4f& v) { return std::hypot(v[2] - v[0], v[3] - v[1]); };
    std::stable_sort(segments.begin(), segments.end(),
                     [&](const cv::Vec4f& a, const cv::Vec4f& c) { return longueur(a) > longueur(c); });
    for (const cv::Vec4f& v : segments) {
        if (longueur(v) < seuil / 2.0) break;
        graines.push_back(droite_par({v[0], v[1]}, {v[2] - v[0], v[3] - v[1]}, centre));
    }
    return graines;
}

// Straight lines through the edges: a Hough transform where each edge pixel
// votes only near its gradient's direction, its peaks refitted to their
// edge pixels. Kept over OpenCV's primitives, which were measured in its
// place, each followed by the same refit (bench_precision_detection on 200
// scenes of seed 2 and 100 of seed 7: correct / wrong / refused, the four
// tables together, nothing merely usable; bench_detection: a 12-megapixel
// photo, one thread):
//   this transform                     199/0/1   100/0/0   28 ms
//   cv::HoughLines                     175/9/16   92/5/3   32 ms
//   cv::HoughLinesP                    198/0/2    99/0/1   37 ms
//   cv::LineSegmentDetector (3 chan.)  195/4/1    98/1/1   91 ms
// Each refused all 60 pictures with no whole sheet.
std::vector<droite> trouver_droites(const carte_bords& b, int larg, int haut, source_lignes source, int fils) {
    const int n_theta = 180;
    // The edge pixels in the order of the rows, each with the direction bin
    // of its gradient: the rows in two halves, put end to end.
    struct moitie {
        vecteur_geant<point_bord> points;
        vecteur_geant<int> directions;
    };
    moitie moities[2];
    en_deux_moities(fils, haut, 64, [&](int y0, int y1) {
        moitie& m = moities[y0 == 0 ? 0 : 1];
        m.points.reserve(static_cast<std::size_t>(cv::countNonZero(b.bords.rowRange(y0, y1))));
        m.directions.reserve(m.points.capacity());
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* e = b.bords.ptr<std::uint8_t>(y);
            const float* gx = b.gx.ptr<float>(y);
            const float* gy = b.gy.ptr<float>(y);
            for (int x = 0; x < larg; ++x) {
                if (!e[x]) continue;
                const double norme = std::hypot(gx[x], gy[x]);
                if (norme <= 0) continue;
                const point_bord pb{{static_cast<double>(x), static_cast<double>(y)}, {gx[x] / norme, gy[x] / norme}};
                double a = std::atan2(pb.g.y, pb.g.x);
                if (a < 0) a += pi;
                m.points.push_back(pb);
                m.directions.push_back(static_cast<int>(std::lround(a * n_theta / pi)));
            }
        }
    });
    vecteur_geant<point_bord> points = std::move(moities[0].points);
    vecteur_geant<int> directions = std::move(moities[0].directions);
    points.insert(points.end(), moities[1].points.begin(), moities[1].points.end());
    directions.insert(directions.end(), moities[1].directions.begin(), moities[1].directions.end());
    moities[1] = {};
    const int seuil = std::max(12, static_cast<int>(0.06 * std::min(larg, haut)));
    const vec centre{(larg - 1) / 2.0, (haut - 1) / 2.0};
    std::vector<droite> graines;
    if (source != source_lignes::hough_oriente) {
        // Their peaks and segments come in near-copies: more of them tried.
        graines = graines_opencv(b, seuil, centre, source);
        const std::size_t essais = 10 * static_cast<std::size_t>(lignes_max);
        if (graines.size() > essais) graines.resize(essais);
    } else {
        const int D = static_cast<int>(std::ceil(std::hypot(larg, haut))) + 2;
        const int n_rho = 2 * D + 1;
        std::vector<double> cosinus(n_theta), sinus(n_theta);
        for (int t = 0; t < n_theta; ++t) {
            cosinus[static_cast<std::size_t>(t)] = std::cos(t * pi / n_theta);
            sinus[static_cast<std::size_t>(t)] = std::sin(t * pi / n_theta);
        }
        // Each point votes in the five directions around its gradient's;
        // the directions in two halves, each thread casting the votes that
        // fall in its own.
        vecteur_geant<std::int32_t> acc(static_cast<std::size_t>(n_theta) * static_cast<std::size_t>(n_rho), 0);
        en_deux_moities(fils, n_theta, 0, [&](int t_debut, int t_fin) {
            for (std::size_t i = 0; i < points.size(); ++i) {
                const point_bord& pb = points[i];
                const int t0 = directions[i];
                for (int dt = -2; dt <= 2; ++dt) {
                    const int t = ((t0 + dt) % n_theta + n_theta) % n_theta;
                    if (t < t_debut || t >= t_fin) continue;
                    const double rho =
                        pb.p.x * cosinus[static_cast<std::size_t>(t)] + pb.p.y * sinus[static_cast<std::size_t>(t)];
                    const long r = std::lround(rho) + D;
                    ++acc[static_cast<std::size_t>(t) * static_cast<std::size_t>(n_rho) + static_cast<std::size_t>(r)];
                }
            }
        });
        struct pic {
            int votes, t, r;
        };
        // The local maxima, direction by direction, in two halves put end
        // to end.
        std::vector<pic> pics_moities[2];
        en_deux_moities(fils, n_theta, 0, [&](int t_debut, int t_fin) {
            std::vector<pic>& pics = pics_moities[t_debut == 0 ? 0 : 1];
            for (int t = t_debut; t < t_fin; ++t)
                for (int r = 0; r < n_rho; ++r) {
                    const std::int32_t v = acc[static_cast<std::size_t>(t) * static_cast<std::size_t>(n_rho) +
                                               static_cast<std::size_t>(r)];
                    if (v < seuil) continue;
                    bool maximum = true;
                    for (int dt = -3; dt <= 3 && maximum; ++dt)
                        for (int dr = -4; dr <= 4; ++dr) {
                            if (dt == 0 && dr == 0) continue;
                            int tt = t + dt, rr = r + dr;
                            if (tt < 0) tt += n_theta, rr = 2 * D - rr;
                            if (tt >= n_theta) tt -= n_theta, rr = 2 * D - rr;
                            if (rr < 0 || rr >= n_rho) continue;
                            const std::int32_t w = acc[static_cast<std::size_t>(tt) * static_cast<std::size_t>(n_rho) +
                                                       static_cast<std::size_t>(rr)];
                            // Ties go to the cell met first.
                            const bool avant = tt < t || (tt == t && rr < r);
                            if (w > v || (w == v && avant)) {
                                maximum = false;
                                break;
                            }
                        }
                    if (maximum) pics.push_back({v, t, r});
                }
        });
        std::vector<pic> pics = std::move(pics_moities[0]);
        pics.insert(pics.end(), pics_moities[1].begin(), pics_moities[1].end());
        std::stable_sort(pics.begin(), pics.end(), [](const pic& a, const pic& b) { return a.votes > b.votes; });
        if (pics.size() > 2 * static_cast<std::size_t>(lignes_max))
            pics.resize(2 * static_cast<std::size_t>(lignes_max));

        for (const pic& p : pics) {
            const double theta = p.t * pi / n_theta;
            graines.push_back(droite_par({(p.r - D) * std::cos(theta), (p.r - D) * std::sin(theta)},
                                         {-std::sin(theta), std::cos(theta)}, centre));
        }
    }

    // The points sorted by the direction bin of their gradient, in a stable
    // order.
    std::vector<std::size_t> debut_direction(static_cast<std::size_t>(n_theta) + 1, 0);
    {
        for (int& t : directions) {
            t %= n_theta;
            ++debut_direction[static_cast<std::size_t>(t) + 1];
        }
        for (int t = 0; t < n_theta; ++t)
            debut_direction[static_cast<std::size_t>(t) + 1] += debut_direction[static_cast<std::size_t>(t)];
        vecteur_geant<point_bord> tries(points.size());
        std::vector<std::size_t> place(debut_direction.begin(), debut_direction.end() - 1);
        for (std::size_t i = 0; i < points.size(); ++i)
            tries[place[static_cast<std::size_t>(directions[i])]++] = points[i];
        points.swap(tries);
    }
    // Each seed refitted to the edge points along it (the seeds in two
    // halves), then taken in order unless it repeats a line already taken.
    std::vector<droite> refaites(graines.size());
    std::vector<std::uint8_t> valables(graines.size(), 0);
    en_deux_moities(fils, static_cast<int>(graines.size()), 8, [&](int debut, int fin) {
        std::vector<vec> proches;
        for (int g = debut; g < fin; ++g) {
            droite l = graines[static_cast<std::size_t>(g)];
            bool ok = true;
            for (const double tolerance : {2.0, 1.5}) {
                proches.clear();
                const double rho = scal(l.pied, l.n);
                // Only the points whose gradient's direction lies within 10
                // degrees of the normal: those of the nearby direction bins.
                double a = std::atan2(l.n.y, l.n.x);
                if (a < 0) a += pi;
                const int t0 = static_cast<int>(std::lround(a * n_theta / pi));
                for (int dt = -11; dt <= 11; ++dt) {
                    const std::size_t t = static_cast<std::size_t>(((t0 + dt) % n_theta + n_theta) % n_theta);
                    for (std::size_t i = debut_direction[t]; i < debut_direction[t + 1]; ++i) {
                        const point_bord& pb = points[i];
                        if (std::fabs(scal(pb.p, l.n) - rho) > tolerance) continue;
                        if (std::fabs(scal(pb.g, l.n)) < 0.985) continue;  // within 10 degrees
                        proches.push_back(pb.p);
                    }
                }
                if (proches.size() < static_cast<std::size_t>(seuil) / 2 ||
                    !ajuster_droite(proches, nullptr, centre, l)) {
                    ok = false;
                    break;
                }
            }
            if (!ok) continue;
            l.votes = static_cast<int>(proches.size());
            refaites[static_cast<std::size_t>(g)] = l;
            valables[static_cast<std::size_t>(g)] = 1;
        }
    });
    std::vector<droite> droites;
    for (std::size_t g = 0; g < graines.size(); ++g) {
        if (!valables[g]) continue;
        const droite& l = refaites[g];
        bool double_ = false;
        for (const droite& m : droites)
            if (ecart_angle(l, m) < 2 * pi / 180 && std::fabs(scal(l.pied - m.pied, m.n)) < 3) double_ = true;
        if (double_) continue;
        droites.push_back(l);
        if (droites.size() == static_cast<std::size_t>(lignes_max)) break;
    }
    return droites;
}

// Along each line, at each whole step t from the foot: whether the point is
// in the picture, and whether an edge pixel of the line's direction lies
// within a pixel across it, its gradient one way (pos) or the other (neg)
// along the line's normal. Counted from the start, so that any stretch's
// counts are two look-ups.
struct appui_droite {
    int D = 0;
    std::vector<std::int32_t> vis, pos, neg;

    // Counts over the steps [a, b].
    void compter(double a, double b, int& v, int& p, int& n) const {
        const long i0 = std::clamp<long>(std::lround(std::ceil(a)) + D, 0, 2 * D + 1);
        const long i1 = std::clamp<long>(std::lround(std::floor(b)) + D + 1, 0, 2 * D + 1);
        if (i1 <= i0) {
            v = p = n = 0;
            return;
        }
        v = vis[static_cast<std::size_t>(i1)] - vis[static_cast<std::size_t>(i0)];
        p = pos[static_cast<std::size_t>(i1)] - pos[static_cast<std::size_t>(i0)];
        n = neg[static_cast<std::size_t>(i1)] - neg[static_cast<std::size_t>(i0)];
    }
};

appui_droite appui(const droite& l, const carte_bords& b, int larg, int haut) {
    appui_droite a;
    a.D = static_cast<int>(std::ceil(std::hypot(larg, haut))) + 2;
    const std::size_t n = static_cast<std::size_t>(2 * a.D + 2);
    a.vis.assign(n, 0);
    a.pos.assign(n, 0);
    a.neg.assign(n, 0);
    const double cos20 = std::cos(20 * pi / 180);
    for (int t = -a.D; t <= a.D; ++t) {
        const vec p = l.pied + static_cast<double>(t) * l.d;
        const std::size_t i = static_cast<std::size_t>(t + a.D);
        bool dedans = p.x >= 1 && p.x <= larg - 2 && p.y >= 1 && p.y <= haut - 2;
        bool ps = false, ng = false;
        if (dedans) {
            for (int o = -1; o <= 1; ++o) {
                const vec q = p + static_cast<double>(o) * l.n;
                const int x = static_cast<int>(std::lround(q.x)), y = static_cast<int>(std::lround(q.y));
                if (x < 0 || y < 0 || x >= larg || y >= haut || !b.bords.at<std::uint8_t>(y, x)) continue;
                const double gx = b.gx.at<float>(y, x), gy = b.gy.at<float>(y, x);
                const double m = std::hypot(gx, gy);
                if (m <= 0) continue;
                const double c = (gx * l.n.x + gy * l.n.y) / m;
                if (c >= cos20) ps = true;
                if (c <= -cos20) ng = true;
            }
        }
        a.vis[i + 1] = a.vis[i] + (dedans ? 1 : 0);
        a.pos[i + 1] = a.pos[i] + (ps ? 1 : 0);
        a.neg[i + 1] = a.neg[i] + (ng ? 1 : 0);
    }
    return a;
}

struct candidat {
    std::array<int, 4> lignes{};  // the lines of sides 0-1, 1-2, 2-3, 3-0
    std::array<vec, 4> coins{};   // working copy, in cyclic order
    double score = 0;             // mean share backed, ends weighed less
    double appui_min = 0;         // the least backed side, ends left out
    double appui_moyen = 0;
    double aire = 0;
    bool dehors = false;          // a corner outside the picture
};

double aire_signee(const std::array<vec, 4>& q) {
    double s = 0;
    for (std::size_t i = 0; i < 4; ++i) s += vect(q[i], q[(i + 1) % 4]);
    return s / 2;
}

bool dans_quadrilatere(const std::array<vec, 4>& q, vec p, double marge) {
    const double signe = aire_signee(q) > 0 ? 1 : -1;
    for (std::size_t i = 0; i < 4; ++i) {
        const vec a = q[i], b = q[(i + 1) % 4];
        if (signe * vect(b - a, p - a) / norme(b - a) < -marge) return false;
    }
    return true;
}

bool contient(const candidat& grand, const candidat& petit, double marge) {
    for (const vec& p : petit.coins)
        if (!dans_quadrilatere(grand.coins, p, marge)) return false;
    return true;
}

// Area of the intersection of two convex quadrilaterals (the first
// clipped by each side of the second).
double aire_commune(const std::array<vec, 4>& a, const std::array<vec, 4>& b) {
    std::vector<vec> poly(a.begin(), a.end()), suivant;
    const double signe = aire_signee(b) > 0 ? 1 : -1;
    for (std::size_t i = 0; i < 4 && !poly.empty(); ++i) {
        const vec p = b[i], q = b[(i + 1) % 4];
        auto dedans = [&](vec x) { return signe * vect(q - p, x - p) >= 0; };
        suivant.clear();
        for (std::size_t j = 0; j < poly.size(); ++j) {
            const vec c = poly[j], d = poly[(j + 1) % poly.size()];
            const bool ic = dedans(c), id = dedans(d);
            if (ic) suivant.push_back(c);
            if (ic != id) {
                const double t = vect(q - p, c - p) / (vect(q - p, c - p) - vect(q - p, d - p));
                suivant.push_back(c + t * (d - c));
            }
        }
        poly.swap(suivant);
    }
    double s = 0;
    for (std::size_t j = 0; j < poly.size(); ++j) s += vect(poly[j], poly[(j + 1) % poly.size()]);
    return std::fabs(s) / 2;
}

// The share of the smaller of two candidates that the other covers.
double recouvrement(const candidat& a, const candidat& b) {
    return aire_commune(a.coins, b.coins) / std::min(a.aire, b.aire);
}

bool partage_une_ligne(const candidat& a, const candidat& b) {
    for (int i : a.lignes)
        for (int j : b.lignes)
            if (i == j) return true;
    return false;
}

double ecart_coins(const candidat& a, const candidat& b) {
    // Largest distance between corners, the cyclic orders matched at best.
    double meilleur = 1e300;
    for (int sens = 0; sens < 2; ++sens)
        for (int decalage = 0; decalage < 4; ++decalage) {
            double m = 0;
            for (int i = 0; i < 4; ++i) {
                const int j = sens == 0 ? (i + decalage) % 4 : (decalage - i + 4) % 4;
                m = std::max(m, norme(a.coins[static_cast<std::size_t>(i)] - b.coins[static_cast<std::size_t>(j)]));
            }
            meilleur = std::min(meilleur, m);
        }
    return meilleur;
}

// Scores the quadrilateral of the cycle of lines i, k, j, l. False when it
// is no candidate at all (not convex, angles far from right, mostly
// outside the picture, along its border).
bool evaluer(const std::vector<droite>& droites, const std::vector<appui_droite>& appuis, int i, int k, int j, int l,
             int larg, int haut, candidat& c) {
    const std::array<int, 4> cycle = {i, k, j, l};
    for (std::size_t s = 0; s < 4; ++s)
        if (!intersection(droites[static_cast<std::size_t>(cycle[s])],
                          droites[static_cast<std::size_t>(cycle[(s + 1) % 4])], c.coins[(s + 1) % 4]))
            return false;
    // coins[s] lies between the lines of sides s - 1 and s: side s runs from
    // coins[s] to coins[s + 1] on line cycle[s].
    for (const vec& p : c.coins)
        if (p.x < -0.25 * larg || p.x > 1.25 * larg || p.y < -0.25 * haut || p.y > 1.25 * haut) return false;
    double signe = 0;
    for (std::size_t s = 0; s < 4; ++s) {
        const vec a = c.coins[s], b = c.coins[(s + 1) % 4], d = c.coins[(s + 2) % 4];
        const double v = vect(b - a, d - b);
        if (v == 0 || (signe != 0 && (v > 0) != (signe > 0))) return false;
        signe = v;
        const double cosinus = -scal(b - a, d - b) / (norme(b - a) * norme(d - b));
        if (std::fabs(cosinus) > std::cos(35 * pi / 180)) return false;  // angle outside 35..145 degrees
    }
    c.aire = std::fabs(aire_signee(c.coins));
    if (c.aire < aire_min_petit * larg * haut) return false;
    c.dehors = false;
    for (const vec& p : c.coins)
        if (p.x < -0.5 || p.x > larg - 0.5 || p.y < -0.5 || p.y > haut - 0.5) c.dehors = true;
    const double bord = 0.015 * std::min(larg, haut);
    double somme = 0, somme_pleine = 0, prolongement = 0;
    c.appui_min = 1;
    for (std::size_t s = 0; s < 4; ++s) {
        const droite& ld = droites[static_cast<std::size_t>(cycle[s])];
        const vec a = c.coins[s], b = c.coins[(s + 1) % 4];
        // Along a border of the picture: no side of a sheet.
        if ((a.x < bord && b.x < bord) || (a.x > larg - 1 - bord && b.x > larg - 1 - bord) ||
            (a.y < bord && b.y < bord) || (a.y > haut - 1 - bord && b.y > haut - 1 - bord))
            return false;
        double ta = scal(a - ld.pied, ld.d), tb = scal(b - ld.pied, ld.d);
        if (ta > tb) std::swap(ta, tb);
        const double longueur = tb - ta;
        const appui_droite& ap = appuis[static_cast<std::size_t>(cycle[s])];
        int v, p, n;
        ap.compter(ta + 0.06 * longueur, tb - 0.06 * longueur, v, p, n);
        if (v < 0.35 * longueur * 0.88 || v < 8) return false;
        const double part = static_cast<double>(std::max(p, n)) / v;
        ap.compter(ta, tb, v, p, n);
        const double pleine = v > 0 ? static_cast<double>(std::max(p, n)) / v : 0;
        // Beyond the corners: a sheet's side ends there, a line of shadow
        // or of the table goes on.
        for (const double debut : {ta - 0.1 * longueur, tb}) {
            ap.compter(debut, debut + 0.1 * longueur, v, p, n);
            if (v >= 3) prolongement += static_cast<double>(std::max(p, n)) / v;
        }
        somme += part;
        somme_pleine += pleine;
        c.appui_min = std::min(c.appui_min, part);
    }
    c.lignes = cycle;
    c.appui_moyen = somme / 4;
    c.score = 0.7 * somme / 4 + 0.3 * somme_pleine / 4 - 0.4 * prolongement / 8;
    return true;
}

// A sheet that the picture cuts: two opposite lines backed from a third
// one to the picture's border, the three enclosing a tenth of the picture.
bool coupee_par_le_bord(const std::vector<droite>& droites, const std::vector<appui_droite>& appuis,
                        const std::vector<std::pair<int, int>>& paires, int larg, int haut) {
    auto dedans = [&](vec p) { return p.x >= 0 && p.y >= 0 && p.x <= larg - 1 && p.y <= haut - 1; };
    // Where a line leaves the picture from p going along sens * d.
    auto sortie = [&](const droite& l, vec p, double sens) {
        const vec u = sens * l.d;
        double t = 1e300;
        if (u.x > 1e-12) t = std::min(t, (larg - 1 - p.x) / u.x);
        if (u.x < -1e-12) t = std::min(t, -p.x / u.x);
        if (u.y > 1e-12) t = std::min(t, (haut - 1 - p.y) / u.y);
        if (u.y < -1e-12) t = std::min(t, -p.y / u.y);
        return t;
    };
    auto appuyee = [&](int i, double a, double b) {
        int v, p, n;
        appuis[static_cast<std::size_t>(i)].compter(a, b, v, p, n);
        return v >= 8 && std::max(p, n) >= 0.75 * v;
    };
    for (const auto& [i, j] : paires)
        for (int k = 0; k < static_cast<int>(droites.size()); ++k) {
            if (k == i || k == j) continue;
            const droite &li = droites[static_cast<std::size_t>(i)], &lj = droites[static_cast<std::size_t>(j)],
                         &lk = droites[static_cast<std::size_t>(k)];
            if (ecart_angle(li, lk) < 25 * pi / 180 || ecart_angle(lj, lk) < 25 * pi / 180) continue;
            vec a, b;
            if (!intersection(li, lk, a) || !intersection(lj, lk, b) || !dedans(a) || !dedans(b)) continue;
            const double ta = scal(a - lk.pied, lk.d), tb = scal(b - lk.pied, lk.d);
            const double l = std::fabs(tb - ta);
            if (!appuyee(k, std::min(ta, tb) + 0.06 * l, std::max(ta, tb) - 0.06 * l)) continue;
            // Both lines go on the same side of k.
            for (const double cote : {1.0, -1.0}) {
                const double si = scal(li.d, lk.n) * cote > 0 ? 1 : -1, sj = scal(lj.d, lk.n) * cote > 0 ? 1 : -1;
                const double ei = sortie(li, a, si), ej = sortie(lj, b, sj);
                const double t0i = scal(a - li.pied, li.d), t0j = scal(b - lj.pied, lj.d);
                if (ei < 0.1 * l || ej < 0.1 * l) continue;
                if (!appuyee(i, std::min(t0i, t0i + si * ei) + 0.06 * ei, std::max(t0i, t0i + si * ei) - 0.03 * ei) ||
                    !appuyee(j, std::min(t0j, t0j + sj * ej) + 0.06 * ej, std::max(t0j, t0j + sj * ej) - 0.03 * ej))
                    continue;
                const std::array<vec, 4> q = {a, b, b + ej * sj * lj.d, a + ei * si * li.d};
                if (std::fabs(aire_signee(q)) >= aire_min * larg * haut) return true;
            }
        }
    return false;
}

// The inward unit normal of side s (from corner s to corner s + 1) of a
// convex quadrilateral.
vec normale_interieure(const std::array<vec, 4>& q, std::size_t s) {
    const vec a = q[s], e = q[(s + 1) % 4];
    const vec g = 0.25 * (q[0] + q[1] + q[2] + q[3]);
    vec n{-(e - a).y, (e - a).x};
    n = (1 / norme(n)) * n;
    return scal(g - a, n) < 0 ? -1.0 * n : n;
}

// Thin bands along side s of q on the working copy: 32 pairs of pixels
// 3 pixels in and out of the side's middle 80 %, those in the picture, each
// handed to f(dedans, dehors) (whole coordinates). Returns how many.
template <class F>
int bandes(const std::array<vec, 4>& q, std::size_t s, int larg, int haut, F&& f) {
    const vec a = q[s], e = q[(s + 1) % 4], n = normale_interieure(q, s);
    int compte = 0;
    for (int m = 0; m < 32; ++m) {
        const vec p = a + (0.1 + 0.8 * m / 31.0) * (e - a);
        const vec in = p + 3.0 * n, out = p - 3.0 * n;
        const vec ri{std::round(in.x), std::round(in.y)}, ro{std::round(out.x), std::round(out.y)};
        if (ri.x < 0 || ri.y < 0 || ri.x >= larg || ri.y >= haut || ro.x < 0 || ro.y < 0 || ro.x >= larg || ro.y >= haut)
            continue;
        f(ri, ro);
        ++compte;
    }
    return compte;
}

// Inside against outside: the colour of thin bands a few pixels in and out
// of each side. False when a side separates nothing (a line of texture).
bool contraste(const candidat& c, const carte_bords& b, int larg, int haut) {
    for (std::size_t s = 0; s < 4; ++s) {
        double diff[3] = {0, 0, 0};
        const int compte = bandes(c.coins, s, larg, haut, [&](vec in, vec out) {
            for (int k = 0; k < 3; ++k)
                diff[k] += b.canaux[k].at<float>(static_cast<int>(in.y), static_cast<int>(in.x)) -
                           b.canaux[k].at<float>(static_cast<int>(out.y), static_cast<int>(out.x));
        });
        if (compte < 4) return false;
        const double m = std::sqrt(diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2]) / compte;
        if (m < contraste_min) return false;
    }
    return true;
}

// --- the fit on the full-size picture -------------------------------------

void bgr_bilineaire(const raster& im, double x, double y, double v[3]) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const std::uint8_t* l0 = im.ligne(y0) + 4 * x0;
    const std::uint8_t* l1 = im.ligne(y0 + 1) + 4 * x0;
    for (int k = 0; k < 3; ++k) {
        const double h = l0[k] + fx * (l0[4 + k] - l0[k]);
        const double b = l1[k] + fx * (l1[4 + k] - l1[k]);
        v[k] = h + fy * (b - h);
    }
}

// One side: from a to b in full-size pixels, n its inward unit normal, w
// the colour that tells inside from outside (inside minus outside). The
// edge is sought on profiles across the side within rayon pixels; false
// when too few profiles find it (the working copy's line is kept).
bool ajuster_cote(const raster& im, vec a, vec b, vec n, const double w[3], double rayon, droite& l) {
    const vec d = (1 / norme(b - a)) * (b - a);
    const int M = std::clamp(static_cast<int>(norme(b - a) / 4), 10, 160);
    const int J = static_cast<int>(std::ceil(2 * rayon / 0.5));
    const double larg = im.largeur(), haut = im.hauteur();
    std::vector<double> v(static_cast<std::size_t>(J + 1)), g(static_cast<std::size_t>(J + 1));
    std::vector<vec> points;
    std::vector<double> forces;
    for (int m = 0; m < M; ++m) {
        const vec p = a + (0.1 + 0.8 * m / (M - 1.0)) * (b - a);
        bool dedans = true;
        for (int j = 0; j <= J && dedans; ++j) {
            const double o = -rayon + 0.5 * j;
            double s = 0;
            for (int t = -1; t <= 1; ++t) {
                const vec q = p + o * n + static_cast<double>(t) * d;
                if (!(q.x >= 0 && q.y >= 0 && q.x < larg - 1 && q.y < haut - 1)) {
                    dedans = false;
                    break;
                }
                double c[3];
                bgr_bilineaire(im, q.x, q.y, c);
                s += w[0] * c[0] + w[1] * c[1] + w[2] * c[2];
            }
            v[static_cast<std::size_t>(j)] = s;
        }
        if (!dedans) continue;
        int jm = -1;
        for (int j = 1; j < J; ++j) {
            g[static_cast<std::size_t>(j)] = v[static_cast<std::size_t>(j + 1)] - v[static_cast<std::size_t>(j - 1)];
            if (jm < 0 || g[static_cast<std::size_t>(j)] > g[static_cast<std::size_t>(jm)]) jm = j;
        }
        if (jm <= 1 || jm >= J - 1) continue;
        const double g0 = g[static_cast<std::size_t>(jm - 1)], g1 = g[static_cast<std::size_t>(jm)],
                     g2 = g[static_cast<std::size_t>(jm + 1)];
        const double den = g0 - 2 * g1 + g2;
        const double delta = den < 0 ? std::clamp(0.5 * (g0 - g2) / den, -0.5, 0.5) : 0;
        const double o = -rayon + 0.5 * (jm + delta);
        points.push_back(p + o * n);
        forces.push_back(g1);
    }
    if (points.size() < 8) return false;
    // Profiles where the edge is weak (a shadow, a finger) are left out.
    std::vector<double> tri = forces;
    std::nth_element(tri.begin(), tri.begin() + static_cast<std::ptrdiff_t>(tri.size() / 2), tri.end());
    const double mediane = tri[tri.size() / 2];
    std::vector<vec> gardes;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (forces[i] >= 0.3 * mediane && forces[i] > 0) gardes.push_back(points[i]);
    if (gardes.size() < 8) return false;
    const vec centre{(larg - 1) / 2, (haut - 1) / 2};
    droite f;
    if (!ajuster_droite(gardes, nullptr, centre, f)) return false;
    // Robust: points far from the line (by the median deviation) are left
    // out and the line fitted again.
    std::vector<double> poids(gardes.size());
    for (int iteration = 0; iteration < 4; ++iteration) {
        std::vector<double> ecarts(gardes.size());
        for (std::size_t i = 0; i < gardes.size(); ++i) ecarts[i] = std::fabs(scal(gardes[i] - f.pied, f.n));
        std::vector<double> t = ecarts;
        std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
        const double seuil = std::max(0.5, 2.5 * 1.4826 * t[t.size() / 2]);
        std::size_t n_gardes = 0;
        for (std::size_t i = 0; i < gardes.size(); ++i) {
            poids[i] = ecarts[i] <= seuil ? 1 : 0;
            n_gardes += ecarts[i] <= seuil;
        }
        if (n_gardes < 8) return false;
        if (!ajuster_droite(gardes, &poids, centre, f)) return false;
    }
    l = f;
    return true;
}

// The corners clockwise on screen, from the top-left one (the least x + y).
quadrilatere ordonner(std::array<vec, 4> q) {
    if (aire_signee(q) < 0) std::reverse(q.begin(), q.end());
    std::size_t premier = 0;
    for (std::size_t i = 1; i < 4; ++i)
        if (q[i].x + q[i].y < q[premier].x + q[premier].y) premier = i;
    quadrilatere r;
    for (std::size_t i = 0; i < 4; ++i) r[i] = {q[(premier + i) % 4].x, q[(premier + i) % 4].y};
    return r;
}

std::array<vec, 4> en_pleine_taille(const std::array<vec, 4>& q, int k) {
    std::array<vec, 4> r;
    for (std::size_t i = 0; i < 4; ++i) r[i] = {(q[i].x + 0.5) * k - 0.5, (q[i].y + 0.5) * k - 0.5};
    return r;
}

// OpenCV's own threads stay off: the pictures it is given here are small,
// and its idle workers would keep spinning beside the caller's. Its
// matrices from the allocator above (the program's only user of OpenCV is
// this search).
void regler_opencv() {
    static const bool fait = [] {
        cv::setNumThreads(0);
        static allocateur_matrices allocateur;
        cv::Mat::setDefaultAllocator(&allocateur);
        return true;
    }();
    (void)fait;
}

int nombre_fils(const reglages_detection& reglages) {
    if (reglages.fils > 0) return reglages.fils;
    return std::min(2, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

bool trop_petite(std::int32_t largeur, std::int32_t hauteur) { return largeur < 32 || hauteur < 32; }

// The search once the picture is whole, its edges made or begun in travail.
cadre_trouve chercher(const raster& image, bords_en_bandes& travail, const reglages_detection& reglages) {
    cadre_trouve resultat;
    resultat.raison = raisons_cadre::aucun_bord;
    const int fils = nombre_fils(reglages);
    const int larg = travail.largeur(), haut = travail.hauteur();
    const int facteur = travail.k();
    const carte_bords bords = travail.finir(image, fils);
    const std::vector<droite> droites = trouver_droites(bords, larg, haut, reglages.lignes, fils);
    std::vector<appui_droite> appuis(droites.size());
    en_deux_moities(fils, static_cast<int>(droites.size()), 8, [&](int debut, int fin) {
        for (int i = debut; i < fin; ++i)
            appuis[static_cast<std::size_t>(i)] = appui(droites[static_cast<std::size_t>(i)], bords, larg, haut);
    });

    // Opposite sides: two lines not far from parallel that do not cross in
    // the picture, apart from each other.
    const int nl = static_cast<int>(droites.size());
    const double separation = 0.08 * std::min(larg, haut);
    std::vector<std::pair<int, int>> paires;
    for (int i = 0; i < nl; ++i)
        for (int j = i + 1; j < nl; ++j) {
            const droite &a = droites[static_cast<std::size_t>(i)], &b = droites[static_cast<std::size_t>(j)];
            if (ecart_angle(a, b) > 50 * pi / 180) continue;
            if (std::fabs(scal(b.pied - a.pied, a.n)) < separation) continue;
            vec p;
            if (intersection(a, b, p) && p.x >= 0 && p.x <= larg && p.y >= 0 && p.y <= haut) continue;
            paires.push_back({i, j});
        }
    // Lines far enough from parallel to meet at a corner.
    std::vector<std::uint8_t> secantes(static_cast<std::size_t>(nl * nl));
    for (int i = 0; i < nl; ++i)
        for (int j = 0; j < nl; ++j)
            secantes[static_cast<std::size_t>(i * nl + j)] =
                ecart_angle(droites[static_cast<std::size_t>(i)], droites[static_cast<std::size_t>(j)]) >= 25 * pi / 180;
    // Every two pairs make a candidate: the first pairs in two parts of
    // equal work (pair u meets the n - u - 1 after it: the first 29 % of
    // them make half the candidates), the parts' candidates put end to end.
    std::vector<candidat> valides, petits, valides_fin, petits_fin;
    const int np = static_cast<int>(paires.size());
    en_deux_parts(fils, np, static_cast<int>(0.2929 * np), [&](int debut, int fin) {
        std::vector<candidat>& v_ = debut == 0 ? valides : valides_fin;
        std::vector<candidat>& p_ = debut == 0 ? petits : petits_fin;
        for (std::size_t u = static_cast<std::size_t>(debut); u < static_cast<std::size_t>(fin); ++u)
            for (std::size_t v = u + 1; v < paires.size(); ++v) {
                const auto [i, j] = paires[u];
                const auto [k, l] = paires[v];
                if (i == k || i == l || j == k || j == l) continue;
                auto secante = [&](int a, int b) { return secantes[static_cast<std::size_t>(a * nl + b)] != 0; };
                if (!secante(i, k) || !secante(i, l) || !secante(j, k) || !secante(j, l)) continue;
                candidat c;
                if (!evaluer(droites, appuis, i, k, j, l, larg, haut, c)) continue;
                if (c.appui_min < appui_min_cote || c.appui_moyen < appui_min_moyen) continue;
                (c.aire >= aire_min * larg * haut ? v_ : p_).push_back(c);
            }
    });
    valides.insert(valides.end(), valides_fin.begin(), valides_fin.end());
    petits.insert(petits.end(), petits_fin.begin(), petits_fin.end());
    auto ordre = [](const candidat& a, const candidat& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.aire > b.aire;
    };
    std::stable_sort(valides.begin(), valides.end(), ordre);
    // Only the best ones need the colour bands looked at.
    std::vector<candidat> retenus;
    for (const candidat& c : valides) {
        if (retenus.size() == 40) break;
        if (contraste(c, bords, larg, haut)) retenus.push_back(c);
    }
    if (retenus.empty()) {
        if (coupee_par_le_bord(droites, appuis, paires, larg, haut)) {
            resultat.raison = raisons_cadre::depasse;
            return resultat;
        }
        for (const candidat& c : petits)
            if (contraste(c, bords, larg, haut)) {
                resultat.raison = raisons_cadre::trop_petit;
                break;
            }
        return resultat;
    }

    std::size_t choisi = 0;
    // A frame around the best one, backed as well, with none of its lines:
    // the outer frame of a framed picture, the page around its tables.
    for (bool change = true; change;) {
        change = false;
        for (std::size_t i = 0; i < retenus.size(); ++i) {
            const candidat& c = retenus[i];
            const candidat& b = retenus[choisi];
            if (i == choisi || c.aire <= 1.05 * b.aire || partage_une_ligne(c, b)) continue;
            if (c.appui_min < 0.7 || c.score < b.score - 0.15) continue;
            if (!contient(c, b, 1.0)) continue;
            choisi = i;
            change = true;
            break;
        }
    }
    const candidat& meilleur = retenus[choisi];
    const double diagonale = std::hypot(larg, haut);
    std::vector<const candidat*> autres;
    bool ambigu = false;
    for (std::size_t i = 0; i < retenus.size(); ++i) {
        if (i == choisi) continue;
        const candidat& c = retenus[i];
        if (ecart_coins(c, meilleur) < 0.03 * diagonale) continue;
        bool proche = false;
        for (const candidat* a : autres)
            if (ecart_coins(c, *a) < 0.03 * diagonale) proche = true;
        if (!proche && autres.size() < 3) autres.push_back(&c);
        // One inside the other, or nearly: parts of one sheet, not two.
        if (recouvrement(c, meilleur) >= 0.85) continue;
        if (c.score >= meilleur.score - ecart_ambigu) ambigu = true;
    }
    for (const candidat* a : autres) resultat.suivants.push_back(ordonner(en_pleine_taille(a->coins, facteur)));
    resultat.confiance = meilleur.appui_moyen;
    if (ambigu) {
        resultat.raison = raisons_cadre::ambigu;
        return resultat;
    }
    if (meilleur.dehors) {
        resultat.raison = raisons_cadre::depasse;
        return resultat;
    }

    // The full-size fit of each side.
    const std::array<vec, 4> coins = en_pleine_taille(meilleur.coins, facteur);
    const vec centre{(image.largeur() - 1) / 2.0, (image.hauteur() - 1) / 2.0};
    std::array<droite, 4> cotes;
    auto ajuster = [&](std::size_t s) {
        const vec a = coins[s], b = coins[(s + 1) % 4];
        const vec n = normale_interieure(coins, s);
        // The colour inside against outside, on the full-size picture: the
        // mean of nine points of the block of each working pixel.
        const double k = facteur;
        double w[3] = {0, 0, 0};
        auto ajouter = [&](vec p, double signe) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const double x = std::clamp((p.x + 0.5) * k - 0.5 + dx * k / 3, 0.0, image.largeur() - 1.001);
                    const double y = std::clamp((p.y + 0.5) * k - 0.5 + dy * k / 3, 0.0, image.hauteur() - 1.001);
                    double v[3];
                    bgr_bilineaire(image, x, y, v);
                    for (int j = 0; j < 3; ++j) w[j] += signe * v[j];
                }
        };
        bandes(meilleur.coins, s, larg, haut, [&](vec in, vec out) {
            ajouter(in, 1);
            ajouter(out, -1);
        });
        const double nw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        droite l = droite_par(a, b - a, centre);
        if (nw > 0) {
            for (double& x : w) x /= nw;
            ajuster_cote(image, a, b, n, w, 2.5 * facteur + 3, l);
        }
        cotes[s] = l;
    };
    en_deux_moities(fils, 4, 0, [&](int debut, int fin) {
        for (int s = debut; s < fin; ++s) ajuster(static_cast<std::size_t>(s));
    });
    std::array<vec, 4> fins;
    for (std::size_t s = 0; s < 4; ++s)
        if (!intersection(cotes[(s + 3) % 4], cotes[s], fins[s])) fins[s] = coins[s];
    // A fit that moved a corner far from the working copy's is not trusted.
    for (std::size_t s = 0; s < 4; ++s)
        if (norme(fins[s] - coins[s]) > 4.0 * facteur + 4) fins[s] = coins[s];
    for (const vec& p : fins)
        if (p.x < -0.5 || p.y < -0.5 || p.x > image.largeur() - 0.5 || p.y > image.hauteur() - 0.5) {
            resultat.raison = raisons_cadre::depasse;
            return resultat;
        }
    resultat.coins = ordonner(fins);
    resultat.trouve = true;
    resultat.raison.clear();
    return resultat;
}

}  // namespace

cadre_trouve trouver_cadre(const raster& image, const reglages_detection& reglages) {
    if (image.vide() || trop_petite(image.largeur(), image.hauteur())) {
        cadre_trouve refus;
        refus.raison = raisons_cadre::aucun_bord;
        return refus;
    }
    regler_opencv();
    bords_en_bandes travail(image.largeur(), image.hauteur());
    return chercher(image, travail, reglages);
}

// The search beside the decoder: a thread of its own takes the rows as they
// are announced and makes the edges of those they complete.
struct recherche_cadre::etat {
    reglages_detection reglages;
    std::int32_t largeur = 0, hauteur = 0;
    std::unique_ptr<bords_en_bandes> bandes;  // none for a picture too small
    std::thread fil;
    std::mutex verrou;
    std::condition_variable signal;
    const raster* image = nullptr;
    std::int32_t annoncees = 0;  // rows final
    std::int32_t prises = 0;     // rows the thread has worked on
    bool arret = false;
    std::exception_ptr echec;

    void travailler() {
        std::unique_lock<std::mutex> l(verrou);
        for (;;) {
            signal.wait(l, [&] { return arret || annoncees > prises; });
            if (arret) return;
            const std::int32_t n = annoncees;
            l.unlock();
            try {
                bandes->avancer(*image, n, 1);
            } catch (...) {
                l.lock();
                echec = std::current_exception();
                return;
            }
            l.lock();
            prises = n;
        }
    }

    void arreter() {
        {
            const std::lock_guard<std::mutex> g(verrou);
            arret = true;
        }
        signal.notify_one();
        if (fil.joinable()) fil.join();
    }
};

recherche_cadre::recherche_cadre(std::int32_t largeur, std::int32_t hauteur, const reglages_detection& reglages)
    : e_(std::make_unique<etat>()) {
    e_->reglages = reglages;
    e_->largeur = largeur;
    e_->hauteur = hauteur;
    if (trop_petite(largeur, hauteur)) return;
    regler_opencv();
    e_->bandes = std::make_unique<bords_en_bandes>(largeur, hauteur);
}

recherche_cadre::~recherche_cadre() { e_->arreter(); }

void recherche_cadre::lignes_pretes(const raster& image, std::int32_t n) {
    // A picture of another size than announced is searched whole at the end.
    if (!e_->bandes || image.largeur() != e_->largeur || image.hauteur() != e_->hauteur) return;
    n = std::min(n, image.hauteur());
    {
        const std::lock_guard<std::mutex> g(e_->verrou);
        if (e_->arret || n <= e_->annoncees) return;
        e_->image = &image;
        e_->annoncees = n;
    }
    if (!e_->fil.joinable()) {
        // Without a thread of its own the search makes everything at the
        // end, as for a whole picture.
        try {
            e_->fil = std::thread([etat = e_.get()] { etat->travailler(); });
        } catch (const std::system_error&) {
            const std::lock_guard<std::mutex> g(e_->verrou);
            e_->arret = true;
            return;
        }
    }
    e_->signal.notify_one();
}

cadre_trouve recherche_cadre::resultat(const raster& image) {
    e_->arreter();
    if (e_->echec) std::rethrow_exception(e_->echec);
    if (!e_->bandes || image.largeur() != e_->largeur || image.hauteur() != e_->hauteur)
        return trouver_cadre(image, e_->reglages);
    return chercher(image, *e_->bandes, e_->reglages);
}

}  // namespace tavrin
