/*
 * Runs a model once on a picture. The picture is letterboxed to the model's width and height,
 * turned into a float tensor and fed to runOnPicture. The letterbox mapping is returned with the
 * outputs so callers can place results on the picture; pictureRunRefusal is the check to make
 * before starting.
 */
#include "ai/PictureInference.h"

#include "ai/ImagePreprocessing.h"

#include <stdexcept>

namespace Quillmark {

PictureInference inferOnPicture(Ort::Session &session, Ort::RunOptions &options, const std::string &inputName,
                                const QImage &picture, int width, int height,
                                const std::vector<std::string> &outputNames)
{
    const LetterboxResult letterbox = letterboxImage(picture, width, height);
    std::vector<float> tensor = imageToChwTensor(letterbox.image);
    // An empty tensor means the conversion failed; the run stops before the session is touched.
    if (tensor.empty())
        throw std::runtime_error("the picture could not be converted");
    PictureInference result;
    result.outputs = runOnPicture(session, options, inputName, tensor, width, height, outputNames);
    // Built from the letterbox and the picture's own size, not the model's.
    result.mapping = letterboxMapping(letterbox, picture.size());
    return result;
}

QString pictureRunRefusal(bool modelReady, const QImage &picture, const QString &noModel)
{
    if (!modelReady)
        return noModel;
    if (picture.isNull())
        return QStringLiteral("no picture to run on");
    return {};
}

} // namespace Quillmark
