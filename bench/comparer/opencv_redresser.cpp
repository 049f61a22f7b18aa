// OpenCV's road for the same job: imread, warpPerspective (bicubic, white
// border), imwrite at JPEG quality 90. Prints the warp's own wall time and
// processor time (all threads), in ms, on standard output.
//
//   opencv_redresser THREADS X1,Y1,X2,Y2,X3,Y3,X4,Y4 ENTREE.jpg SORTIE.jpg
//
// The four corners (clockwise from the top left) are sent to an upright
// rectangle centred in the picture, 80 % of its height.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

static double temps_processeur_ms() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage : opencv_redresser FILS X1,Y1,...,X4,Y4 ENTREE.jpg SORTIE.jpg\n");
        return 2;
    }
    cv::setNumThreads(std::atoi(argv[1]));
    float c[8];
    if (std::sscanf(argv[2], "%f,%f,%f,%f,%f,%f,%f,%f", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 8)
        return 2;
    const cv::Mat image = cv::imread(argv[3], cv::IMREAD_COLOR);
    if (image.empty()) return 1;
    const float w = static_cast<float>(image.cols), h = static_cast<float>(image.rows);
    const cv::Point2f source[4] = {{c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}, {c[6], c[7]}};
    const float hr = 0.4f * h, wr = 0.3f * w;
    const cv::Point2f cible[4] = {
        {w / 2 - wr, h / 2 - hr}, {w / 2 + wr, h / 2 - hr}, {w / 2 + wr, h / 2 + hr}, {w / 2 - wr, h / 2 + hr}};
    const cv::Mat m = cv::getPerspectiveTransform(source, cible);
    cv::Mat sortie;
    const double c0 = temps_processeur_ms();
    const auto t0 = std::chrono::steady_clock::now();
    cv::warpPerspective(image, sortie, m, image.size(), cv::INTER_CUBIC, cv::BORDER_CONSTANT,
                        cv::Scalar(255, 255, 255));
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = temps_processeur_ms();
    if (!cv::imwrite(argv[4], sortie, {cv::IMWRITE_JPEG_QUALITY, 90})) return 1;
    std::printf("%.1f %.1f\n", std::chrono::duration<double, std::milli>(t1 - t0).count(), c1 - c0);
    return 0;
}
