#include "convert/conversion_job.h"

ConversionOutcome RunConversionJob(IConversionHost&)
{
    return {}; // not yet implemented
}
