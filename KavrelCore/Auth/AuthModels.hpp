#pragma once

// The value types of sign-in, for code that uses several of them.
#include "KavrelCore/Auth/AccountLinkConfirmResult.hpp"
#include "KavrelCore/Auth/AccountLinkRequirement.hpp"
#include "KavrelCore/Auth/AuthError.hpp"
#include "KavrelCore/Auth/AuthSession.hpp"
#include "KavrelCore/Auth/AuthUser.hpp"
#include "KavrelCore/Auth/FitOption.hpp"
#include "KavrelCore/Auth/OAuthErrorCode.hpp"
#include "KavrelCore/Auth/OAuthOutcome.hpp"
#include "KavrelCore/Auth/OAuthProvider.hpp"
#include "KavrelCore/Auth/ReferralOption.hpp"
#include "KavrelCore/Auth/SignUpOutcome.hpp"
