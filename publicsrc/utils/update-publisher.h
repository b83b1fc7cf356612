#pragma once
// The publisher whose signature an update package must carry. It belongs to the
// deployment, so it lives in the settings file beside the executable (the one of
// ServerSecrets): "updatePublisherCertificate" names the publisher's certificate
// file (PEM or DER; a relative path starts at the settings file's folder) and
// "updatePublisherSubject" gives the signer's subject in RFC 2253 form. Missing
// values give an empty publisher, which no package verifies against.

#include "platform/signed-package.h"

platform::PackagePublisher updatePublisher();
