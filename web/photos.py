"""Photo uploads: checked with Pillow and re-encoded, so that nothing but the
pixels of a JPEG, PNG or WebP image is ever stored or served."""
import base64
import io

from PIL import Image, UnidentifiedImageError

MAX_PHOTO_BYTES = 5 * 1024 * 1024
PHOTO_TYPES = {"JPEG": "image/jpeg", "PNG": "image/png", "WEBP": "image/webp"}


def encode_photo(data):
    """Checks an upload and re-encodes it (dropping whatever else the file
    carried); gives (media type, thumbnail, photo) with the images base64."""
    if len(data) > MAX_PHOTO_BYTES:
        raise ValueError("The photo is larger than 5 MB.")
    try:
        with Image.open(io.BytesIO(data)) as image:
            kind = image.format
            if kind not in PHOTO_TYPES:
                raise ValueError("The photo must be a JPEG, PNG or WebP image.")
            if image.width * image.height > 40_000_000:
                raise ValueError("The photo has too many pixels.")
            image.load()
            image = image.convert("RGBA" if kind == "PNG" else "RGB")
    except (UnidentifiedImageError, OSError, Image.DecompressionBombError):
        raise ValueError("The file is not a JPEG, PNG or WebP image.")

    def encoded(size):
        copy = image.copy()
        copy.thumbnail((size, size))
        out = io.BytesIO()
        copy.save(out, kind, **({"quality": 85} if kind != "PNG" else {}))
        return base64.b64encode(out.getvalue()).decode("ascii")

    return PHOTO_TYPES[kind], encoded(160), encoded(1600)
